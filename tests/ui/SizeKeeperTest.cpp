// Keeping a window's size on Wayland under a scale factor, offscreen: when it is needed, and
// that a change the window system makes by one pixel is taken back while a larger one, the
// program's own and any change without the keeper stay. The window system's resizes are made
// through the window's QWindow, as the Wayland platform makes them.

#include "platform/qt/SizeKeeper.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

using orv::ui::SizeKeeper;

namespace {

// Every size the window is resized to, in order.
class SizesSeen : public QObject {
public:
    explicit SizesSeen(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            sizes << m_window.size();
        return false;
    }

private:
    QWidget& m_window;
};

} // namespace

class SizeKeeperTest : public QObject {
    Q_OBJECT

private slots:
    void needed_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("scaleFactor");
        QTest::addColumn<QString>("screenScaleFactors");
        QTest::addColumn<bool>("needed");
        QTest::newRow("wayland at 2") << "wayland"
                                      << "2"
                                      << "" << true;
        QTest::newRow("wayland-egl at 1.5") << "wayland-egl"
                                            << "1.5"
                                            << "" << true;
        QTest::newRow("wayland, per screen") << "wayland"
                                             << ""
                                             << "DP-1=2;HDMI-1=1" << true;
        QTest::newRow("wayland unscaled") << "wayland"
                                          << ""
                                          << "" << false;
        QTest::newRow("wayland at 1") << "wayland"
                                      << "1.0"
                                      << "" << false;
        QTest::newRow("wayland, not a number") << "wayland"
                                               << "two"
                                               << "" << false;
        QTest::newRow("x11 at 2") << "xcb"
                                  << "2"
                                  << "" << false;
        QTest::newRow("offscreen at 2") << "offscreen"
                                        << "2"
                                        << "" << false;
    }

    void needed()
    {
        QFETCH(QString, platform);
        QFETCH(QString, scaleFactor);
        QFETCH(QString, screenScaleFactors);
        QFETCH(bool, needed);
        QCOMPARE(SizeKeeper::neededOn(platform, scaleFactor, screenScaleFactors), needed);
    }

    void resizes_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("bySystem");
        QTest::addColumn<QSize>("change");
        QTest::addColumn<bool>("takenBack");
        QTest::newRow("a pixel each way") << true << true << QSize(1, 1) << true;
        QTest::newRow("a pixel narrower") << true << true << QSize(-1, 0) << true;
        QTest::newRow("the user's resize") << true << true << QSize(40, 30) << false;
        QTest::newRow("two pixels taller") << true << true << QSize(0, 2) << false;
        QTest::newRow("the program's own") << true << false << QSize(1, 1) << false;
        QTest::newRow("not kept") << false << true << QSize(1, 1) << false;
    }

    void resizes()
    {
        QFETCH(bool, kept);
        QFETCH(bool, bySystem);
        QFETCH(QSize, change);
        QFETCH(bool, takenBack);
        QWidget window;
        new SizeKeeper(window, kept);
        window.resize(520, 314);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize before = window.size();
        const QSize changed = before + change;
        SizesSeen seen(window);
        if (bySystem)
            window.windowHandle()->resize(changed);
        else
            window.resize(changed);
        QTRY_VERIFY(seen.sizes.contains(changed));
        if (takenBack) {
            QTRY_COMPARE(window.size(), before);
            // The size it keeps is the one taken back to: the next pixel goes as well.
            seen.sizes.clear();
            window.windowHandle()->resize(before - change);
            QTRY_VERIFY(seen.sizes.contains(before - change));
            QTRY_COMPARE(window.size(), before);
        } else {
            // Whatever the keeper posted has run; the size stays.
            QCoreApplication::processEvents();
            QCOMPARE(window.size(), changed);
        }
    }
};

QTEST_MAIN(SizeKeeperTest)
#include "SizeKeeperTest.moc"
