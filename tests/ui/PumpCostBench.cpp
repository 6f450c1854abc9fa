// What letting pending events through costs with the main window up and nothing pending: the
// price a long operation pays per pump, to set against a 12288-byte chunk's transform.
// A benchmark, run by hand (not part of the test run): main_window_pump_bench [-platform xcb].

#include "app/Unit1.h"

#include <QApplication>
#include <QTest>

class PumpCost : public QObject {
    Q_OBJECT
private slots:
    void processEventsWithTheWindowUp()
    {
        orv::ui::TForm1 form;
        form.show();
        QTest::qWait(100);
        QBENCHMARK
        {
            QCoreApplication::processEvents();
        }
    }

    void hostPumpAfterAChunk()
    {
        orv::ui::TForm1 form;
        form.show();
        QTest::qWait(100); // first paint done
        orv::ops::Host& host = form.host();
        QBENCHMARK
        {
            host.processEvents();
        }
    }
};

QTEST_MAIN(PumpCost)
#include "PumpCostBench.moc"
