// The main window offscreen as on a Wayland session: which sessions choose drops by band, the
// bands' geometry, the drop flags each band sets whatever keys arrive, the status line over
// each band, and a file or folder given at start waiting for Cipher or Decode.

#include "app/DropBands.h"
#include "app/Unit1.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/RecordingOperations.h"
#include "tests/support/RequiredChild.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using orv::ui::DropBand;
using orv::ui::TForm1;

namespace {

// What an operation found when it was started: its name and the drop state it saw.
struct Started {
    QString name;
    bool pending, plain, ctrl, shift;
    QString path;
};

QString describe(const Started& s)
{
    return QStringLiteral("%1 pending=%2 plain=%3 ctrl=%4 shift=%5")
        .arg(s.name)
        .arg(int(s.pending))
        .arg(int(s.plain))
        .arg(int(s.ctrl))
        .arg(int(s.shift));
}

} // namespace

class DropBandsTest : public QObject {
    Q_OBJECT

private:
    QList<Started> m_started;

    std::unique_ptr<TForm1> makeForm(bool bands)
    {
        m_started.clear();
        auto form = std::make_unique<TForm1>(
            test::recordingOperations([this](const char* name, ops::Host&, ops::SharedState& s) {
                m_started << Started{QString::fromLatin1(name),
                                     s.DropPending,
                                     s.DropPlain,
                                     s.DropCtrl,
                                     s.DropShift,
                                     QString::fromStdString(s.DroppedPath)};
            }));
        form->setDropBands(bands);
        form->resize(520, 314);
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the window was not exposed");
        return form;
    }

    template <typename T = QWidget> static T* child(TForm1& form, const QString& name)
    {
        return orv::test::requiredChild<T>(form, name);
    }

    static QLabel* statusLine(TForm1& form) { return child<QLabel>(form, QStringLiteral("DropHint")); }
    static ui::DropBandsOverlay* bands(TForm1& form)
    {
        return child<ui::DropBandsOverlay>(form, QStringLiteral("DropBands"));
    }
    static QPoint centreOf(DropBand band, const TForm1& form)
    {
        return ui::dropBandRect(band, form.rect()).center();
    }

    // Where a dragging program may hang its icon (at most 48 pixels square at 96 dpi) at the
    // pointer: centred on it, or below and right of it with the hot spot a quarter in from the
    // icon's top left corner.
    static QList<QRect> iconPlaces(const QPoint& pointer, int size = 48)
    {
        return {QRect(pointer - QPoint(size / 2, size / 2), QSize(size, size)),
                QRect(pointer - QPoint(size / 4, size / 4), QSize(size, size))};
    }

    // The centred text of a line with `text` in `line` lies inside `band` of `client` (within its
    // border) and clear of the icon wherever it hangs at `pointer`.
    static bool textIsClear(const QRect& line, const QSize& text, DropBand band, const QRect& client,
                            const QPoint& pointer)
    {
        const int border = ui::dropBandBorder(client);
        const QRect inside = ui::dropBandRect(band, client).adjusted(0, border, 0, -border);
        const QRect shown =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, text.boundedTo(line.size()), line);
        if (!inside.contains(line))
            return false;
        for (const QRect& icon : iconPlaces(pointer)) {
            if (shown.intersects(icon))
                return false;
        }
        return true;
    }

    // The status line lies inside `band`, and the drag's icon at `pointer` leaves its text clear.
    static void lineIsClearOfTheIcon(TForm1& form, DropBand band, const QPoint& pointer)
    {
        QLabel* label = statusLine(form);
        const QRect line = label->geometry();
        QVERIFY2(textIsClear(line, label->sizeHint(), band, form.rect(), pointer),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(line.x())
                                .arg(line.y())
                                .arg(line.width())
                                .arg(line.height())));
    }

private slots:
    // ---- which sessions choose by band ------------------------------------------------------

    void session_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<bool>("bands");
        QTest::newRow("wayland") << "wayland"
                                 << "wayland-0"
                                 << "wayland" << true;
        QTest::newRow("wayland, no variables") << "wayland"
                                               << ""
                                               << "" << true;
        QTest::newRow("wayland-egl") << "wayland-egl"
                                     << ""
                                     << "" << true;
        QTest::newRow("x11 in a wayland session (socket)") << "xcb"
                                                           << "wayland-0"
                                                           << "" << true;
        QTest::newRow("x11 in a wayland session (type)") << "xcb"
                                                         << ""
                                                         << "wayland" << true;
        QTest::newRow("x11 in a wayland session (type, capitals)") << "xcb"
                                                                   << ""
                                                                   << "Wayland" << true;
        QTest::newRow("x11 session") << "xcb"
                                     << ""
                                     << "x11" << false;
        QTest::newRow("x11, no variables") << "xcb"
                                           << ""
                                           << "" << false;
        QTest::newRow("x11, tty session") << "xcb"
                                          << ""
                                          << "tty" << false;
        QTest::newRow("offscreen in a wayland session") << "offscreen"
                                                        << "wayland-0"
                                                        << "wayland" << false;
        QTest::newRow("minimal") << "minimal"
                                 << ""
                                 << "" << false;
    }

    void session()
    {
        QFETCH(QString, platform);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, sessionType);
        QFETCH(bool, bands);
        QCOMPARE(ui::isWaylandSession(platform, waylandDisplay, sessionType), bands);
    }

    // Offscreen is no session: the window made here lets the keys decide.
    void offscreenWindowLetsKeysDecide()
    {
        auto form = makeForm(false);
        TForm1 fresh;
        QVERIFY(!fresh.dropBands());
    }

    // ---- geometry ---------------------------------------------------------------------------

    void geometry_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::newRow("design size") << QRect(0, 0, 520, 314);
        QTest::newRow("height a multiple of three") << QRect(0, 0, 520, 315);
        QTest::newRow("one row over") << QRect(0, 0, 600, 316);
        QTest::newRow("enlarged, offset") << QRect(7, 11, 1000, 731);
        QTest::newRow("tiny") << QRect(0, 0, 10, 4);
    }

    // The three bands are stacked top to bottom, each a third of the height (within a row),
    // as wide as the client area, and together cover every row exactly once; the band found
    // under a row is the band whose rectangle holds it.
    void geometry()
    {
        QFETCH(QRect, client);
        const DropBand order[3] = {DropBand::Cipher, DropBand::Decode, DropBand::Wipe};
        int nextTop = client.top();
        for (const DropBand band : order) {
            const QRect r = ui::dropBandRect(band, client);
            QCOMPARE(r.left(), client.left());
            QCOMPARE(r.width(), client.width());
            QCOMPARE(r.top(), nextTop);
            QVERIFY2(std::abs(r.height() * 3 - client.height()) <= 3,
                     qPrintable(QString::number(r.height())));
            nextTop = r.bottom() + 1;
        }
        QCOMPARE(nextTop, client.bottom() + 1);
        for (int y = client.top(); y <= client.bottom(); ++y) {
            const DropBand band = ui::dropBandAt(y, client);
            QVERIFY2(ui::dropBandRect(band, client).contains(client.left(), y),
                     qPrintable(QString::number(y)));
        }
        // Outside the window (a drop on the frame's edge) the nearest band counts.
        QCOMPARE(ui::dropBandAt(client.top() - 5, client), DropBand::Cipher);
        QCOMPARE(ui::dropBandAt(client.bottom() + 5, client), DropBand::Wipe);
    }

    void lineClearOfTheIcon_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QSize>("text");
        // The longest line ("Refused: switch off the "Folder" tag to drop a file") and a short one.
        QTest::newRow("design size, long line") << QRect(0, 0, 520, 314) << QSize(330, 17);
        QTest::newRow("design size, short line") << QRect(0, 0, 520, 314) << QSize(140, 17);
        QTest::newRow("one row over") << QRect(0, 0, 536, 316) << QSize(330, 17);
        QTest::newRow("enlarged, offset") << QRect(7, 11, 1000, 731) << QSize(330, 17);
    }

    // Wherever the pointer is in a band, on every row and across the width, the line's text is
    // inside the band and the icon leaves it clear; while the icon is clear of the place right
    // under the caption, the line stays there.
    void lineClearOfTheIcon()
    {
        QFETCH(QRect, client);
        QFETCH(QSize, text);
        for (const DropBand band : {DropBand::Cipher, DropBand::Decode, DropBand::Wipe}) {
            const QRect r = ui::dropBandRect(band, client);
            const QRect caption = ui::dropBandCaptionRect(band, client);
            const QRect under(r.left(), caption.bottom() + 1 - text.height() / 2, r.width(), text.height());
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (const int x : {r.left(), r.left() + r.width() / 3, r.center().x(), r.right()}) {
                    const QPoint pointer(x, y);
                    const QRect line = ui::dropBandLineRect(band, client, text, pointer, 48);
                    QVERIFY2(textIsClear(line, text, band, client, pointer),
                             qPrintable(QStringLiteral("band %1, pointer %2,%3: line at %4")
                                            .arg(int(band))
                                            .arg(x)
                                            .arg(y)
                                            .arg(line.top())));
                    if (textIsClear(under, text, band, client, pointer))
                        QCOMPARE(line, under);
                }
            }
        }
    }

    // ---- a drag over the bands ----------------------------------------------------------------

    void dropOnBand_data()
    {
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("keys"); // held at the drop, and arriving late: ignored
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("started"); // name and the flags the operation saw
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("file, top") << false << 0 << none << "Cipher"
                                   << "Drop to cipher this file"
                                   << "cipherFile pending=1 plain=1 ctrl=0 shift=0";
        QTest::newRow("file, top, shift held") << false << 0 << shift << "Cipher"
                                               << "Drop to cipher this file"
                                               << "cipherFile pending=1 plain=1 ctrl=0 shift=0";
        QTest::newRow("file, middle") << false << 1 << none << "Decode"
                                      << "Drop to decode this file"
                                      << "decodeFile pending=1 plain=0 ctrl=1 shift=0";
        QTest::newRow("file, middle, shift held") << false << 1 << shift << "Decode"
                                                  << "Drop to decode this file"
                                                  << "decodeFile pending=1 plain=0 ctrl=1 shift=0";
        QTest::newRow("file, bottom") << false << 2 << none << "Wipe"
                                      << "Drop to wipe this file"
                                      << "removeFile pending=1 plain=1 ctrl=0 shift=1";
        QTest::newRow("file, bottom, ctrl held") << false << 2 << ctrl << "Wipe"
                                                 << "Drop to wipe this file"
                                                 << "removeFile pending=1 plain=1 ctrl=0 shift=1";
        QTest::newRow("folder, top") << true << 0 << ctrl << "Cipher folder"
                                     << "Drop to cipher this folder"
                                     << "cipherFolder pending=1 plain=1 ctrl=0 shift=0";
        QTest::newRow("folder, middle") << true << 1 << none << "Decode folder"
                                        << "Drop to decode this folder"
                                        << "decodeFolder pending=1 plain=0 ctrl=1 shift=0";
        QTest::newRow("folder, bottom") << true << 2 << none << "Wipe folder"
                                        << "Drop to wipe this folder"
                                        << "removeFolder pending=1 plain=1 ctrl=0 shift=1";
    }

    // The drag enters on another band, moves to its band with keys arriving on the way; the
    // band under the pointer is lit, the status line says what its drop does, the drop starts
    // exactly what the matching key would have started, and the bands go with the drop.
    void dropOnBand()
    {
        QFETCH(bool, folderTag);
        QFETCH(int, band);
        QFETCH(int, keys);
        QFETCH(QString, caption);
        QFETCH(QString, line);
        QFETCH(QString, started);

        QTemporaryDir dir;
        const QString item = dir.filePath(folderTag ? QStringLiteral("folder") : QStringLiteral("file"));
        QVERIFY(folderTag ? QDir().mkdir(item) : QFile(item).open(QIODevice::WriteOnly));
        auto form = makeForm(true);
        if (folderTag)
            child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->click();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(item)});
        const auto target = static_cast<DropBand>(band);
        const auto other = static_cast<DropBand>((band + 1) % 3);
        const auto held = Qt::KeyboardModifiers(keys);

        QVERIFY(!bands(*form)->isVisible());
        QDragEnterEvent enter(centreOf(other, *form), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(bands(*form)->isVisible());
        QCOMPARE(bands(*form)->geometry(), form->rect());
        QCOMPARE(bands(*form)->highlighted(), other);

        QDragMoveEvent move(centreOf(target, *form), Qt::CopyAction, &mime, Qt::LeftButton, held);
        QApplication::sendEvent(form.get(), &move);
        QCOMPARE(bands(*form)->highlighted(), target);
        QCOMPARE(ui::DropBandsOverlay::caption(target, bands(*form)->folders()), caption);
        QCOMPARE(statusLine(*form)->text(), line);
        QVERIFY(statusLine(*form)->isVisible());

        // The bands are drawn: the lit one differs from the others.
        const QImage shot = form->grab().toImage();
        const QPoint lit = centreOf(target, *form) + QPoint(-200, 30);
        const QPoint dim = centreOf(other, *form) + QPoint(-200, 30);
        QVERIFY(shot.pixelColor(lit) != shot.pixelColor(dim));
        QCOMPARE(shot.pixelColor(lit), ui::DropBandsOverlay::fill(target, ui::DropBandsOverlay::Look::Lit));
        // The line is in the lit band, clear of the drag's icon.
        lineIsClearOfTheIcon(*form, target, centreOf(target, *form));

        QDropEvent drop(QPointF(centreOf(target, *form)), Qt::CopyAction, &mime, Qt::LeftButton, held);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!bands(*form)->isVisible());
        QVERIFY(!statusLine(*form)->isVisible());
        QTRY_COMPARE(m_started.size(), 1);
        QCOMPARE(describe(m_started.constFirst()), started);
        QCOMPARE(m_started.constFirst().path, item);
    }

    // A drag that leaves (or is cancelled, which Qt delivers as a leave) takes the bands away.
    void bandsGoWhenTheDragLeaves()
    {
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("f"))).open(QIODevice::WriteOnly));
        auto form = makeForm(true);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("f")))});
        QDragEnterEvent enter(centreOf(DropBand::Wipe, *form), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(bands(*form)->isVisible());
        QDragLeaveEvent leave;
        QApplication::sendEvent(form.get(), &leave);
        QVERIFY(!bands(*form)->isVisible());
        QVERIFY(!statusLine(*form)->isVisible());
        // Back over the progress bar, where the window says what it has to say between drags.
        QCOMPARE(statusLine(*form)->geometry(), child(*form, QStringLiteral("ProgressBar1"))->geometry());
        QTest::qWait(20);
        QVERIFY(m_started.isEmpty());
    }

    // Where keys decide, no band ever shows, and the keys still choose.
    void keysDecideWithoutBands()
    {
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("f"))).open(QIODevice::WriteOnly));
        auto form = makeForm(false);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("f")))});
        const QPoint top = centreOf(DropBand::Cipher, *form);
        QDragEnterEvent enter(top, Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(form.get(), &enter);
        QVERIFY(!bands(*form)->isVisible());
        QCOMPARE(statusLine(*form)->text(), QStringLiteral("Drop to wipe this file"));
        QDropEvent drop(QPointF(top), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(form.get(), &drop);
        QTRY_COMPARE(m_started.size(), 1);
        QCOMPARE(describe(m_started.constFirst()),
                 QStringLiteral("removeFile pending=1 plain=1 ctrl=0 shift=1"));
    }

    // ---- bad drags over the bands ---------------------------------------------------------------

    void refusedOnBand_data()
    {
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<QString>("item"); // "file", "folder", "missing", "vanishing", "remote", "text"
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message"); // shown at the drop; "" = the drag is refused outright
        const QString switchOff = QStringLiteral("Switch off a tag \"Folder\".");
        const QString include = QStringLiteral("Include a tag \"Folder\".");
        QTest::newRow("file in folder mode")
            << true << "file" << 2 << "Refused: switch off the \"Folder\" tag to drop a file" << switchOff;
        QTest::newRow("folder in file mode")
            << false << "folder" << 1 << "Refused: switch on the \"Folder\" tag to drop a folder" << include;
        QTest::newRow("missing") << false << "missing" << 0 << "Refused: this is not a file" << include;
        QTest::newRow("gone before the drop")
            << false << "vanishing" << 2 << "Drop to wipe this file" << include;
        QTest::newRow("remote") << false << "remote" << 0
                                << "Refused: only files and folders on this computer can be dropped"
                                << "";
        QTest::newRow("text") << false << "text" << 1
                              << "Refused: only files and folders on this computer can be dropped"
                              << "";
    }

    // The checks and their order are the keys' own: the status line names the refusal, the
    // drop shows the same message as a drop with keys, and nothing starts.
    void refusedOnBand()
    {
        QFETCH(bool, folderTag);
        QFETCH(QString, item);
        QFETCH(int, band);
        QFETCH(QString, line);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
        QVERIFY(QFile(dir.filePath(QStringLiteral("vanishing"))).open(QIODevice::WriteOnly));
        auto form = makeForm(true);
        if (folderTag)
            child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->click();
        QMimeData mime;
        if (item == QStringLiteral("remote"))
            mime.setUrls({QUrl(QStringLiteral("https://example.org/file"))});
        else if (item == QStringLiteral("text"))
            mime.setText(dir.filePath(QStringLiteral("file")));
        else
            mime.setUrls({QUrl::fromLocalFile(dir.filePath(item))});
        const QPoint at = centreOf(static_cast<DropBand>(band), *form);

        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QCOMPARE(statusLine(*form)->text(), line);
        if (message.isEmpty()) {
            QVERIFY(!enter.isAccepted());
            QVERIFY(!bands(*form)->isVisible());
            return;
        }
        QVERIFY(bands(*form)->isVisible());
        // A band whose drop will be refused is dimmed, not lit, and says why in it.
        const bool refused = line.startsWith(QStringLiteral("Refused"));
        QCOMPARE(bands(*form)->refused(), refused);
        const auto under = static_cast<DropBand>(band);
        const QImage shot = form->grab().toImage();
        const QColor fill = shot.pixelColor(at + QPoint(-200, 30));
        QCOMPARE(fill, ui::DropBandsOverlay::fill(under, refused ? ui::DropBandsOverlay::Look::Refused
                                                                 : ui::DropBandsOverlay::Look::Lit));
        QVERIFY(fill != ui::DropBandsOverlay::fill(under, ui::DropBandsOverlay::Look::Plain));
        lineIsClearOfTheIcon(*form, under, at);
        if (item == QStringLiteral("vanishing"))
            QVERIFY(QFile::remove(dir.filePath(item)));
        test::ModalAnswerer answerer;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(!bands(*form)->isVisible());
        QTRY_COMPARE(answerer.messages, QStringList{message});
        QVERIFY(m_started.isEmpty());
    }

    // Several items: the first counts, and the line says how many are left out.
    void severalItemsOnBand()
    {
        QTemporaryDir dir;
        QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QList<QUrl> urls;
        for (const QString& n : names) {
            QVERIFY(QFile(dir.filePath(n)).open(QIODevice::WriteOnly));
            urls << QUrl::fromLocalFile(dir.filePath(n));
        }
        auto form = makeForm(true);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = centreOf(DropBand::Decode, *form);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QCOMPARE(statusLine(*form)->text(),
                 QStringLiteral("Drop to decode the first file (2 more left out)"));
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &drop);
        QTRY_COMPARE(m_started.size(), 1);
        QCOMPARE(m_started.constFirst().name, QStringLiteral("decodeFile"));
        QCOMPARE(m_started.constFirst().path, dir.filePath(QStringLiteral("a")));
    }

    // ---- a path given at start ------------------------------------------------------------------

    void startArguments_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "@" stands for the scratch folder
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("folderTag");
        QTest::addColumn<QString>("decode"); // what the first Decode starts, and on which path
        QTest::addColumn<QString>("cipher"); // what the first Cipher starts instead
        const QString fileWaits =
            QStringLiteral("\"report.zel5\" waits: type the code, then press Decode (or Cipher)");
        QTest::newRow("file") << QStringList{QStringLiteral("@/report.zel5")} << fileWaits << false
                              << "decodeFile pending=1 plain=0 ctrl=1 shift=0 @/report.zel5"
                              << "cipherFile pending=1 plain=1 ctrl=0 shift=0 @/report.zel5";
        QTest::newRow("file location") << QStringList{QStringLiteral("file://@/report.zel5")} << fileWaits
                                       << false << "decodeFile pending=1 plain=0 ctrl=1 shift=0 @/report.zel5"
                                       << "cipherFile pending=1 plain=1 ctrl=0 shift=0 @/report.zel5";
        QTest::newRow("folder") << QStringList{QStringLiteral("@/Photos")}
                                << "Folder \"Photos\" waits: type the code, then press Decode (or Cipher)"
                                << true << "decodeFolder pending=1 plain=0 ctrl=1 shift=0 @/Photos"
                                << "cipherFolder pending=1 plain=1 ctrl=0 shift=0 @/Photos";
        QTest::newRow("several paths")
            << QStringList{QStringLiteral("@/report.zel5"), QStringLiteral("@/Photos"),
                           QStringLiteral("@/nowhere")}
            << "\"report.zel5\" waits (2 more left out): type the code, then press Decode (or Cipher)"
            << false << "decodeFile pending=1 plain=0 ctrl=1 shift=0 @/report.zel5"
            << "cipherFile pending=1 plain=1 ctrl=0 shift=0 @/report.zel5";
        QTest::newRow("option before the file")
            << QStringList{QStringLiteral("--verbose"), QStringLiteral("@/report.zel5")} << fileWaits << false
            << "decodeFile pending=1 plain=0 ctrl=1 shift=0 @/report.zel5"
            << "cipherFile pending=1 plain=1 ctrl=0 shift=0 @/report.zel5";
        QTest::newRow("a file named like an option")
            << QStringList{QStringLiteral("--"), QStringLiteral("@/-x")}
            << "\"-x\" waits: type the code, then press Decode (or Cipher)" << false
            << "decodeFile pending=1 plain=0 ctrl=1 shift=0 @/-x"
            << "cipherFile pending=1 plain=1 ctrl=0 shift=0 @/-x";
        // Nothing waits: the captions ask with their dialogs (here: the operation starts with
        // no drop pending).
        QTest::newRow("missing path") << QStringList{QStringLiteral("@/nowhere.zel5")}
                                      << "Ignored at start: \"nowhere.zel5\" is not a readable file or folder"
                                      << false << "decodeFile pending=0 plain=0 ctrl=0 shift=0 "
                                      << "cipherFile pending=0 plain=0 ctrl=0 shift=0 ";
        QTest::newRow("remote location") << QStringList{QStringLiteral("https://example.org/a.zel5")}
                                         << "Ignored at start: \"a.zel5\" is not a readable file or folder"
                                         << false << "decodeFile pending=0 plain=0 ctrl=0 shift=0 "
                                         << "cipherFile pending=0 plain=0 ctrl=0 shift=0 ";
        QTest::newRow("option only") << QStringList{QStringLiteral("--help")}
                                     << "Ignored at start: the option \"--help\"" << false
                                     << "decodeFile pending=0 plain=0 ctrl=0 shift=0 "
                                     << "cipherFile pending=0 plain=0 ctrl=0 shift=0 ";
        QTest::newRow("nothing") << QStringList{} << "" << false
                                 << "decodeFile pending=0 plain=0 ctrl=0 shift=0 "
                                 << "cipherFile pending=0 plain=0 ctrl=0 shift=0 ";
    }

    // The window opens with the path waiting and nothing started; the first Decode (or Cipher)
    // takes it as a drop with Ctrl (or none) would, the line goes, and the next click asks again.
    void startArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QFETCH(bool, folderTag);
        QFETCH(QString, decode);
        QFETCH(QString, cipher);

        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("report.zel5"))).open(QIODevice::WriteOnly));
        QVERIFY(QFile(dir.filePath(QStringLiteral("-x"))).open(QIODevice::WriteOnly));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        for (QString& a : arguments)
            a.replace(QLatin1Char('@'), dir.path());
        line.replace(QLatin1Char('@'), dir.path());
        decode.replace(QLatin1Char('@'), dir.path());
        cipher.replace(QLatin1Char('@'), dir.path());

        for (const bool byDecode : {true, false}) {
            auto form = makeForm(false);
            form->takeStartArguments(arguments);
            QLabel* status = statusLine(*form);
            QCOMPARE(status->isVisible(), !line.isEmpty());
            if (!line.isEmpty())
                QCOMPARE(status->text(), line);
            QCOMPARE(child<QCheckBox>(*form, QStringLiteral("CheckBox2"))->isChecked(), folderTag);
            QTest::qWait(10);
            QVERIFY(m_started.isEmpty());

            const QString caption = byDecode
                                        ? (folderTag ? QStringLiteral("Label16") : QStringLiteral("Label5"))
                                        : (folderTag ? QStringLiteral("Label15") : QStringLiteral("Label4"));
            QMetaObject::invokeMethod(form.get(), (caption + QStringLiteral("Click")).toLatin1().constData());
            QCOMPARE(m_started.size(), 1);
            QCOMPARE(describe(m_started.constFirst()) + QLatin1Char(' ') + m_started.constFirst().path,
                     byDecode ? decode : cipher);
            QVERIFY(!status->isVisible());
            QVERIFY(form->waitingPath().isEmpty());

            // Forgotten: the next click takes no waiting path (flags left by the fake operation
            // aside, the dropped path is the one the drop kept).
            form->state().DropPending = false;
            QMetaObject::invokeMethod(form.get(), (caption + QStringLiteral("Click")).toLatin1().constData());
            QCOMPARE(m_started.size(), 2);
            QVERIFY(!m_started.at(1).pending);
        }
    }

    // A long name gives up its middle, so the whole line fits over the progress bar.
    void longNameFitsTheLine()
    {
        QTemporaryDir dir;
        const QString name =
            QStringLiteral("begin-") + QString(200, QLatin1Char('m')) + QStringLiteral("-end.zel5");
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
        auto form = makeForm(false);
        form->takeStartArguments({dir.filePath(name)});
        QLabel* status = statusLine(*form);
        QVERIFY(status->text().startsWith(QStringLiteral("\"begin-")));
        QVERIFY(status->text().contains(QStringLiteral("-end.zel5\" waits: type the code")));
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->width());
        QCOMPARE(form->waitingPath(), dir.filePath(name));
    }

    // What is neither a readable file nor a folder waits for nothing: a pipe, a file that
    // cannot be read.
    void unreadableStartPath()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString locked = dir.filePath(QStringLiteral("locked.zel5"));
        QVERIFY(QFile(locked).open(QIODevice::WriteOnly));
        QVERIFY(QFile(locked).setPermissions(QFileDevice::WriteOwner));
        QStringList cases{pipe};
        if (geteuid() != 0) // root reads every file
            cases << locked;
        for (const QString& path : cases) {
            auto form = makeForm(false);
            form->takeStartArguments({path});
            QCOMPARE(statusLine(*form)->text(),
                     QStringLiteral("Ignored at start: \"%1\" is not a readable file or folder")
                         .arg(QFileInfo(path).fileName()));
            QVERIFY(form->waitingPath().isEmpty());
        }
    }

    // A drop replaces the waiting file; a drag over the window hides the waiting line only
    // while it hovers.
    void dropReplacesTheWaitingFile()
    {
        QTemporaryDir dir;
        const QString waiting = dir.filePath(QStringLiteral("w.zel5"));
        const QString dropped = dir.filePath(QStringLiteral("d.bin"));
        QVERIFY(QFile(waiting).open(QIODevice::WriteOnly));
        QVERIFY(QFile(dropped).open(QIODevice::WriteOnly));
        auto form = makeForm(true);
        form->takeStartArguments({waiting});
        const QString waitingLine = statusLine(*form)->text();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint top = centreOf(DropBand::Cipher, *form);
        QDragEnterEvent enter(top, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QCOMPARE(statusLine(*form)->text(), QStringLiteral("Drop to cipher this file"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(form.get(), &leave);
        QCOMPARE(statusLine(*form)->text(), waitingLine);
        QVERIFY(statusLine(*form)->isVisible());

        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(top), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &drop);
        QTRY_COMPARE(m_started.size(), 1);
        QCOMPARE(m_started.constFirst().path, dropped);
        QVERIFY(form->waitingPath().isEmpty());
        QVERIFY(!statusLine(*form)->isVisible());
    }
};

QTEST_MAIN(DropBandsTest)
#include "DropBandsTest.moc"
