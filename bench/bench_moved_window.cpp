// The floor under any picture that moves with the display: a 64 by 64 window of its own, repainted
// only when its picture changes (every 150 ms) and otherwise moved by the window system 60 times a
// second, with no drawing at all. Measured with bench/process-cost.sh beside bench_pet_states
// walk, it tells how much of a walking pet's cost is the waking up and the window system's
// traffic of each frame rather than the drawing.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace {

class Picture : public QRasterWindow {
public:
    int frame = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < 16; ++column) {
                const bool light = (row + column + frame) % 3 != 0;
                painter.fillRect(column * 4, row * 4, 4, 4, light ? Qt::white : Qt::black);
            }
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Picture picture;
    picture.setFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowTransparentForInput);
    picture.resize(64, 64);
    picture.setPosition(100, 1000);
    picture.show();

    // An optional argument sets the frame interval in ms; the speed stays 120 px/s.
    const int interval = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    int step = std::max(1, interval * 120 / 1000);
    QTimer move;
    move.setTimerType(Qt::PreciseTimer);
    QObject::connect(&move, &QTimer::timeout, [&] {
        const int x = picture.x() + step;
        if (x < 100 || x > 1800)
            step = -step;
        picture.setPosition(x, picture.y());
    });
    move.start(interval);
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        ++picture.frame;
        picture.update();
    });
    change.start(150);
    return QGuiApplication::exec();
}
