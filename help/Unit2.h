#pragma once
// The help window: a fixed help text and two buttons that open the program's web sites.

#include <QDialog>
#include <QStringList>
#include <QUrl>

class QPlainTextEdit;
class QPushButton;

namespace orv::ui {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);

    // The help text, one entry per line (96 lines).
    static QStringList helpLines();

    // The two web addresses: settings "SiteAddress" and "SiteAddress2" of QSettings("Orvane",
    // "Orvane"), with the program's own addresses when they are not set. Only http and https
    // addresses are opened; anything else gives an empty address, which opens nothing.
    static QUrl SiteAddress();
    static QUrl SiteAddress2();

public slots:
    void but1Click(); // "Exit"
    void But2Click(); // "Visit Web Site"
    void But3Click(); // "Visit Web Site2"

protected:
    // Opens a web address in the user's browser; a missing browser changes nothing.
    virtual void openAddress(const QUrl& address);

private:
    QPlainTextEdit* m_memo1 = nullptr;
    QPushButton* m_but1 = nullptr;
    QPushButton* m_but2 = nullptr;
    QPushButton* m_but3 = nullptr;
};

} // namespace orv::ui
