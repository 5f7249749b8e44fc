#pragma once

#include "ActiveWindowWatch.h"

namespace bk {

// The active-window watch for tests: the test says which full-screen frame is active, and every
// request to give the keyboard back is counted.
class FakeActiveWindowWatch : public ActiveWindowWatch {
public:
    std::optional<QRect> fullScreenFrame() const override { return m_frame; }
    void giveKeyboardBack() override { ++keyboardReturns; }

    // A full-screen window with this frame is active; none: no full-screen window is.
    void setFullScreenFrame(std::optional<QRect> frame)
    {
        if (frame == m_frame)
            return;
        m_frame = frame;
        emit fullScreenFrameChanged();
    }

    int keyboardReturns = 0;

private:
    std::optional<QRect> m_frame;
};

} // namespace bk
