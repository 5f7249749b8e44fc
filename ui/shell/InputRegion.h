#pragma once

namespace bk {

// Where the platform keeps the overlay's input region equal to the views that take the pointer
// (an input shape that it updates after every drawn frame), the window system itself sends each
// click to the overlay or past it to the application beneath, from the first event and whatever
// moved the pointer or the views. Click-through then has nothing to follow: it only says when the
// whole overlay must take input.
class InputRegion {
public:
    virtual ~InputRegion() = default;

    // True: the whole overlay takes every click (a menu or panel is open). False: only the views
    // that take the pointer do, and clicks anywhere else pass through.
    virtual void setTakesAllInput(bool all) = 0;
    // Whether the keyboard is to come to the overlay while no menu or panel is open (the pet is
    // steered from the keyboard). Where showing the window is enough to have the keyboard (X11,
    // where the overlay is activated as any window is), there is nothing to do.
    virtual void setKeepsKeyboard(bool keeps) { (void)keeps; }
};

} // namespace bk
