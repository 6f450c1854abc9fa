#pragma once
// The notebook window: free text stored only enciphered with the main window's code, its
// display settings ("Notebook.ini") and the commands that bring back recent work.

#include "operations/Host.h"
#include "operations/SharedState.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace orv::notebook {
class NotebookSettings;
}

namespace orv::ui {

class TForm5 : public QWidget {
    Q_OBJECT
public:
    // `mainHost` is the main window's host: the notebook reads the code, its changed mark and the
    // strength switch through it, and shows its file dialogs and messages with it, owned by the
    // notebook. What outlives the window is kept in the notebook part of `state`.
    TForm5(ops::SharedState& state, ops::Host& mainHost, QWidget* owner);
    ~TForm5() override;

    // For the main window when the program ends: the notebook goes away without its
    // save-changes prompt and without its closing steps (no settings written, nothing kept).
    void discardWithoutClosingSteps();

    // What the font dialog gives: the font and the text colour.
    struct FontChoice {
        QFont font;
        QColor color;
    };

public slots:
    void p2Click();  // "Open"
    void p3Click();  // "Save"
    void p4Click();  // "Save As"
    void p5Click();  // "Font"
    void p8Click();  // "Color"
    void p6Click();  // "Carry"
    void p7Click();  // "Allocate the text"
    void p9Click();  // "File"
    void p10Click(); // "Text"
    void Label4Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The font and colour dialogs, one place each so tests can answer them (the file dialogs
    // and the messages are the host's). Nothing: cancelled.
    virtual std::optional<FontChoice> chooseFont(const QFont& current, const QColor& currentColor);
    virtual std::optional<QColor> chooseColor(const QColor& current);

private:
    void FormCreate();
    bool FormClose(); // the save-changes decision: true lets the window close
    void closingSteps();
    void storeFontSizeInUse(notebook::NotebookSettings& settings);

    void layoutControls();
    void applyCarry(std::int32_t carry);
    void save(bool saveAs);
    void openFrom(const std::optional<std::string>& givenPath);
    bool textAreaEmpty() const;
    std::u16string storedText() const; // the text area's text, lines joined by CR LF
    void setStoredText(const std::u16string& text);
    void showCurrentFileName();

    ops::SharedState& m_state;
    ops::NotebookState& m_notebook; // the notebook part of m_state
    ops::Host& m_host;
    QWidget* m_p1 = nullptr;
    QPlainTextEdit* m_memo1 = nullptr;
    QLabel* m_label3 = nullptr;
    QLabel* m_label4 = nullptr;
    // The settings file holds no font size yet: the text shows in its design size, which the
    // first write of the settings stores, so the next window shows the same size.
    bool m_fontSizeUnstored = false;
    bool m_running = false;      // a save or open of this window is under way
    bool m_discarded = false;    // going away with the program: no prompt, no closing steps
    bool m_ownerClosing = false; // the main window is closing, so the program is ending
};

} // namespace orv::ui
