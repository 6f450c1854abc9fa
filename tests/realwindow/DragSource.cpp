// A drag source for the real-window tests: a plain magenta window that, when pressed, drags
// the files named on its command line (as a text/uri-list) and quits a few seconds after the
// drag ends, printing the action the target took. It is a client of whatever Qt platform it runs on, so
// the same program drags into an X11 window and into a Wayland one.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("drag source"));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(0xFF, 0x00, 0xFF));
        setPalette(palette);
        setAutoFillBackground(true);
        setFixedSize(160, 160);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drag ended: action %d\n", static_cast<int>(action));
        std::fflush(stdout);
        // The target may fetch the dropped data after the drag has ended here: stay a while
        // to hand it over.
        QTimer::singleShot(4000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : QApplication::arguments().mid(1))
        urls << QUrl::fromLocalFile(path);
    Source source(urls);
    source.show();
    return app.exec();
}
