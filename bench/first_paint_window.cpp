// The reference of the shell's start-up benchmark: a minimal Qt program
// that opens one 640 x 480 window, paints it once, says so on standard
// output and exits.
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawLine(0, 0, width(), height());
        painter.end();
        if (::write(1, "painted\n", 8) != 8) QCoreApplication::exit(1);
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Window window;
    window.resize(640, 480);
    window.show();
    return application.exec();
}
