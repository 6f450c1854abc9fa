// The drop rule as a table: every row of the dispatch table with keys, in file and in folder
// mode, other keys, the refusals of a wrong kind, of a drag while an operation runs and of what
// is not on this computer, several items, and the three bands of a Wayland session, where the
// keys held are not looked at.

#include "app/Drops.h"

#include <QTest>

using namespace orv::ui;

// Registers EntryKind with Qt's metatype system, which addColumn<EntryKind> and QFETCH(EntryKind,
// …) need before the enum can sit in a data column.
Q_DECLARE_METATYPE(orv::ui::EntryKind)

namespace {

// Marks a row with no band: rule() then leaves query.band unset, so the held keys decide. The rows
// use 0 for cipher, 1 for decode and 2 for wipe, and rule() casts that int to DropBand.
constexpr int NoBand = -1;

// The answer in one line, so a row states all of it: what starts (or the refusal), the flags,
// the keys the drop stands for, the line and the message.
QString describe(const DropAnswer& a)
{
    // The name is picked by the operation's integer value, so this order must follow the order of
    // the operation enumerators. If the two differ, describe prints the wrong name and the rows
    // fail.
    static const char* const operations[] = {"cipherFile",   "decodeFile",   "removeFile",
                                             "cipherFolder", "decodeFolder", "removeFolder"};
    QString what;
    if (a.operation)
        what = QString::fromLatin1(operations[static_cast<int>(*a.operation)]);
    else
        what = a.refusal == DropRefusal::AtEntry ? QStringLiteral("not taken") : QStringLiteral("refused");
    // An entry refusal returns the bare words without flags, so the "not taken" rows compare
    // nothing about plain, ctrl, shift or keys.
    if (a.refusal == DropRefusal::AtEntry)
        return what;
    // For example, "file, Shift" renders as "removeFile plain=1 ctrl=0 shift=1 keys=N", where N is
    // the int of Qt::ShiftModifier. A band row reports the band's keys, not the ones held.
    return QStringLiteral("%1 plain=%2 ctrl=%3 shift=%4 keys=%5")
        .arg(what)
        .arg(int(a.plain))
        .arg(int(a.ctrl))
        .arg(int(a.shift))
        .arg(int(a.keys.toInt()));
}

} // namespace

// A data-driven test: QTest runs each *_data slot first, then calls its test slot once per row,
// and QFETCH pulls that row's values.
class DropsTest : public QObject {
    Q_OBJECT

private slots:
    // The columns are added in the same order as the values each newRow streams in; a value out of
    // place lands in the wrong column.
    void rule_data()
    {
        QTest::addColumn<bool>("folderMode");
        QTest::addColumn<bool>("local");
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("band"); // NoBand: keys decide
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");

        // The modifiers are kept as plain ints because the keys column is int. rule() rebuilds
        // them with Qt::KeyboardModifiers.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const int alt = Qt::AltModifier;
        const int ctrlShift = ctrl | shift;
        const EntryKind file = EntryKind::File, folder = EntryKind::Folder, neither = EntryKind::Neither;
        // A null string for rows without a message. rule() ties an empty message to any refusal
        // other than a refusal of the kind.
        const QString noMessage;
        const QString switchOff = QStringLiteral("Switch off a tag \"Folder\".");
        const QString include = QStringLiteral("Include a tag \"Folder\".");
        // This hint is added only to rows that cipher under keys with no deciding key held: no key
        // or Alt alone. The band rows and the decode and wipe rows never carry it.
        const QString otherKeys = QStringLiteral("  (hold Ctrl to decode, Shift to wipe)");

        // The dispatch table: keys held at the drop, a file with "Folder" clear.
        QTest::newRow("file, no key") << false << true << file << 1 << none << NoBand << false
                                      << "cipherFile plain=1 ctrl=0 shift=0 keys=0"
                                      << QStringLiteral("Drop to cipher this file") + otherKeys << noMessage;
        // Ctrl alone decodes and clears plain, while keys still reports Ctrl.
        QTest::newRow("file, Ctrl") << false << true << file << 1 << ctrl << NoBand << false
                                    << QStringLiteral("decodeFile plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
                                    << "Drop to decode this file" << noMessage;
        QTest::newRow("file, Shift") << false << true << file << 1 << shift << NoBand << false
                                     << QStringLiteral("removeFile plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
                                     << "Drop to wipe this file" << noMessage;
        // With both held, Ctrl wins: shift is reported as 0, but keys keeps both modifiers.
        QTest::newRow("file, Ctrl and Shift")
            << false << true << file << 1 << ctrlShift << NoBand << false
            << QStringLiteral("decodeFile plain=0 ctrl=1 shift=0 keys=%1").arg(ctrlShift)
            << "Drop to decode this file" << noMessage;
        // Alt changes nothing in the choice. It still shows in keys, and the status keeps the hint
        // as with no key.
        QTest::newRow("file, Alt") << false << true << file << 1 << alt << NoBand << false
                                   << QStringLiteral("cipherFile plain=1 ctrl=0 shift=0 keys=%1").arg(alt)
                                   << QStringLiteral("Drop to cipher this file") + otherKeys << noMessage;
        // Alt with Shift wipes, just as Shift alone does; only keys differs.
        QTest::newRow("file, Alt and Shift")
            << false << true << file << 1 << (alt | shift) << NoBand << false
            << QStringLiteral("removeFile plain=1 ctrl=0 shift=1 keys=%1").arg(alt | shift)
            << "Drop to wipe this file" << noMessage;

        // The same with "Folder" set and a folder.
        QTest::newRow("folder, no key")
            << true << true << folder << 1 << none << NoBand << false
            << "cipherFolder plain=1 ctrl=0 shift=0 keys=0"
            << QStringLiteral("Drop to cipher this folder") + otherKeys << noMessage;
        QTest::newRow("folder, Ctrl")
            << true << true << folder << 1 << ctrl << NoBand << false
            << QStringLiteral("decodeFolder plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
            << "Drop to decode this folder" << noMessage;
        QTest::newRow("folder, Shift")
            << true << true << folder << 1 << shift << NoBand << false
            << QStringLiteral("removeFolder plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Drop to wipe this folder" << noMessage;
        QTest::newRow("folder, Ctrl and Shift")
            << true << true << folder << 1 << ctrlShift << NoBand << false
            << QStringLiteral("decodeFolder plain=0 ctrl=1 shift=0 keys=%1").arg(ctrlShift)
            << "Drop to decode this folder" << noMessage;

        // A wrong kind: the drop is taken, its flags are set, and the message says why nothing
        // starts.
        QTest::newRow("file in folder mode")
            << true << true << file << 1 << none << NoBand << false << "refused plain=1 ctrl=0 shift=0 keys=0"
            << "Refused: switch off the \"Folder\" tag to drop a file" << switchOff;
        // A missing entry in folder mode is refused with "not a folder", yet its flags still
        // follow the keys held (ctrl=1) and the switch-off message is given.
        QTest::newRow("missing in folder mode")
            << true << true << neither << 1 << ctrl << NoBand << false
            << QStringLiteral("refused plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
            << "Refused: this is not a folder" << switchOff;
        // In file mode, the wrong-kind rows carry the "include" message instead of the switch-off
        // one.
        QTest::newRow("folder in file mode")
            << false << true << folder << 1 << none << NoBand << false
            << "refused plain=1 ctrl=0 shift=0 keys=0"
            << "Refused: switch on the \"Folder\" tag to drop a folder" << include;
        QTest::newRow("missing in file mode")
            << false << true << neither << 1 << shift << NoBand << false
            << QStringLiteral("refused plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Refused: this is not a file" << include;

        // Not taken at all: nothing is looked at, no flag is set.
        QTest::newRow("busy") << false << true << file << 1 << none << NoBand << true << "not taken"
                              << "Refused: an operation is running" << noMessage;
        // A running operation is refused before the band is looked at, so this row is "not taken"
        // despite band 2.
        QTest::newRow("busy, over a band") << true << true << folder << 1 << none << 2 << true << "not taken"
                                           << "Refused: an operation is running" << noMessage;
        // Busy is checked ahead of locality: the status names the running operation, not the "on
        // this computer" refusal.
        QTest::newRow("busy and not local")
            << false << false << neither << 1 << none << NoBand << true << "not taken"
            << "Refused: an operation is running" << noMessage;
        // A drag from elsewhere is not taken even with Ctrl held, and no flags are reported.
        QTest::newRow("not local") << false << false << neither << 1 << ctrl << NoBand << false << "not taken"
                                   << "Refused: only files and folders on this computer can be dropped"
                                   << noMessage;
        // An empty drag (count 0) gets the same refusal as a non-local one, even with a band
        // given.
        QTest::newRow("nothing dragged")
            << true << false << neither << 0 << none << 0 << false << "not taken"
            << "Refused: only files and folders on this computer can be dropped" << noMessage;

        // Several items: the first counts.
        QTest::newRow("three files, no key")
            << false << true << file << 3 << none << NoBand << false
            << "cipherFile plain=1 ctrl=0 shift=0 keys=0"
            << QStringLiteral("Drop to cipher the first file") + otherKeys << noMessage;
        // With several items only the first is named. Under keys the line counts nothing left out;
        // only the band row further down adds that count.
        QTest::newRow("two folders, Shift")
            << true << true << folder << 2 << shift << NoBand << false
            << QStringLiteral("removeFolder plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Drop to wipe the first folder" << noMessage;

        // The bands: the band stands for the keys, whatever keys are held; the line counts what
        // the drop leaves out instead of advising keys.
        QTest::newRow("file, top band, Shift held")
            << false << true << file << 1 << shift << 0 << false << "cipherFile plain=1 ctrl=0 shift=0 keys=0"
            << "Drop to cipher this file" << noMessage;
        // The middle band decodes with no key held and reports the Ctrl keys.
        QTest::newRow("file, middle band")
            << false << true << file << 1 << none << 1 << false
            << QStringLiteral("decodeFile plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
            << "Drop to decode this file" << noMessage;
        // The band replaces the held keys instead of adding to them: Ctrl is held, but keys
        // reports Shift alone and the drop wipes.
        QTest::newRow("file, bottom band, Ctrl held")
            << false << true << file << 1 << ctrl << 2 << false
            << QStringLiteral("removeFile plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Drop to wipe this file" << noMessage;
        QTest::newRow("folder, top band, Ctrl held") << true << true << folder << 1 << ctrl << 0 << false
                                                     << "cipherFolder plain=1 ctrl=0 shift=0 keys=0"
                                                     << "Drop to cipher this folder" << noMessage;
        QTest::newRow("folder, middle band")
            << true << true << folder << 1 << none << 1 << false
            << QStringLiteral("decodeFolder plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
            << "Drop to decode this folder" << noMessage;
        QTest::newRow("folder, bottom band")
            << true << true << folder << 1 << none << 2 << false
            << QStringLiteral("removeFolder plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Drop to wipe this folder" << noMessage;
        // The left-out count is the item count minus one: 3 items give "2 more left out".
        QTest::newRow("three files, middle band")
            << false << true << file << 3 << none << 1 << false
            << QStringLiteral("decodeFile plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl)
            << "Drop to decode the first file (2 more left out)" << noMessage;
        // A wrong kind under a band is still refused, and the flags follow the band (shift=1), not
        // the keys held.
        QTest::newRow("file in folder mode, bottom band")
            << true << true << file << 1 << none << 2 << false
            << QStringLiteral("refused plain=1 ctrl=0 shift=1 keys=%1").arg(shift)
            << "Refused: switch off the \"Folder\" tag to drop a file" << switchOff;
        // A refusal names no left-out count even with two items, and file mode gives the "include"
        // message.
        QTest::newRow("missing, top band")
            << false << true << neither << 2 << none << 0 << false << "refused plain=1 ctrl=0 shift=0 keys=0"
            << "Refused: this is not a file" << include;
    }

    // Builds one DropQuery from the row, asks dropRule, and checks the rendered answer, the status
    // line, the message and two cross-checks between refusal and operation.
    void rule()
    {
        QFETCH(bool, folderMode);
        QFETCH(bool, local);
        QFETCH(EntryKind, kind);
        QFETCH(int, count);
        QFETCH(int, keys);
        QFETCH(int, band);
        QFETCH(bool, busy);
        QFETCH(QString, answer);
        QFETCH(QString, status);
        QFETCH(QString, message);

        DropQuery query;
        query.folderMode = folderMode;
        // Dragged is filled in member order: local, kind, count. The sealed test below also passes
        // a fourth member.
        query.dragged = Dragged{local, kind, count};
        query.keys = Qt::KeyboardModifiers(keys);
        // NoBand leaves query.band unset, so the held keys decide.
        if (band != NoBand)
            query.band = static_cast<DropBand>(band);
        query.busy = busy;
        const DropAnswer a = dropRule(query);
        QCOMPARE(describe(a), answer);
        QCOMPARE(a.status, status);
        QCOMPARE(a.message, message);
        // A refusal of the kind has a message and starts nothing; a started drop has neither.
        QCOMPARE(a.refusal == DropRefusal::Kind, !message.isEmpty());
        // An operation starts exactly when there is no refusal. That holds for entry refusals and
        // kind refusals alike, and neither of them sets an operation.
        QCOMPARE(a.operation.has_value(), a.refusal == DropRefusal::None);
    }

    // A sealed file in folder mode: a decode (Ctrl, or the middle band) restores the folder it may
    // hold; everything else about it stays as for any file.
    void sealedFileInFolderMode()
    {
        // The lambda builds a local, single-file drag with the fourth Dragged member set to true,
        // and varies only the mode, the keys and the band.
        const auto ask = [](bool folderMode, int keys, std::optional<DropBand> band) {
            DropQuery query;
            query.folderMode = folderMode;
            query.dragged = Dragged{true, EntryKind::File, 1, true};
            query.keys = Qt::KeyboardModifiers(keys);
            query.band = band;
            return dropRule(query);
        };
        const int ctrl = Qt::ControlModifier;
        // With Ctrl in folder mode, the sealed file decodes as a folder, and its status names a
        // sealed folder.
        DropAnswer a = ask(true, ctrl, std::nullopt);
        QCOMPARE(describe(a), QStringLiteral("decodeFolder plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl));
        QCOMPARE(a.status, QStringLiteral("Drop to decode this sealed folder"));
        // The decode band gives the same answer as Ctrl, and reports the Ctrl keys.
        a = ask(true, Qt::NoModifier, DropBand::Decode);
        QCOMPARE(describe(a), QStringLiteral("decodeFolder plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl));
        // With no key it is refused like any file in folder mode, with the switch-off message.
        a = ask(true, Qt::NoModifier, std::nullopt);
        QCOMPARE(describe(a), QStringLiteral("refused plain=1 ctrl=0 shift=0 keys=0"));
        QCOMPARE(a.message, SwitchOffFolderMessage);
        // In file mode, Ctrl decodes it as a plain file with the ordinary file status.
        a = ask(false, ctrl, std::nullopt);
        QCOMPARE(describe(a), QStringLiteral("decodeFile plain=0 ctrl=1 shift=0 keys=%1").arg(ctrl));
        QCOMPARE(a.status, QStringLiteral("Drop to decode this file"));
    }

    // The path a drop keeps: up to a NUL, at most MaxDroppedPathLength units.
    void keptPath()
    {
        // A path with no NUL comes back unchanged.
        QCOMPARE(keptDroppedPath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
        // Everything from the first NUL on is dropped.
        QCOMPARE(keptDroppedPath(QStringLiteral("/a") + QChar(u'\0') + QStringLiteral("/b")),
                 QStringLiteral("/a"));
        // The path is 1201 units long. QString::left returns the whole string when its count is at
        // least the size, so this row only shortens the path if MaxDroppedPathLength is below
        // 1201.
        const QString longPath = QStringLiteral("/") + QString(1200, QLatin1Char('n'));
        QCOMPARE(keptDroppedPath(longPath), longPath.left(MaxDroppedPathLength));
    }

    // Each row lists the start arguments and what sortStartArguments should keep: the first path,
    // how many more paths follow, and an option.
    void startArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path"); // "<none>": no path
        QTest::addColumn<int>("otherPaths");
        QTest::addColumn<QString>("option");
        // No arguments leave both the path and the option empty.
        QTest::newRow("nothing") << QStringList{} << "<none>" << 0 << "";
        QTest::newRow("one path") << QStringList{QStringLiteral("a")} << "a" << 0 << "";
        // The first path is kept and the two after it are only counted.
        QTest::newRow("three paths") << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                    QStringLiteral("c")}
                                     << "a" << 2 << "";
        // Only "--x" is reported as the option; "-y" is neither the option nor a counted path.
        QTest::newRow("options first")
            << QStringList{QStringLiteral("--x"), QStringLiteral("-y"), QStringLiteral("a")} << "a" << 0
            << "--x";
        // A single "-" is taken as a path, not as an option.
        QTest::newRow("a lone dash is a path") << QStringList{QStringLiteral("-")} << "-" << 0 << "";
        // After "--", "-x" is a path, and the second "--" counts as one more path.
        QTest::newRow("after --") << QStringList{QStringLiteral("--"), QStringLiteral("-x"),
                                                 QStringLiteral("--")}
                                  << "-x" << 1 << "";
        // A lone option gives no path.
        QTest::newRow("option only") << QStringList{QStringLiteral("--help")} << "<none>" << 0 << "--help";
    }

    void startArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(int, otherPaths);
        QFETCH(QString, option);
        const StartArguments sorted = sortStartArguments(arguments);
        if (path == QStringLiteral("<none>"))
            QVERIFY(!sorted.path);
        else
            QCOMPARE(sorted.path.value_or(QString()), path);
        // The count is cast to qsizetype because QCOMPARE needs both sides to have the same type.
        QCOMPARE(sorted.otherPaths, qsizetype(otherPaths));
        QCOMPARE(sorted.option, option);
    }
};

// Generates main without creating a QApplication, since these slots call only free functions. The
// moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_APPLESS_MAIN(DropsTest)
#include "DropsTest.moc"
