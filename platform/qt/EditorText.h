#pragma once
// The one conversion between an editor's raw text and the text the program keeps (the code, the
// notebook's text): every line end the editor holds becomes CR LF. The editor ends a line at a
// paragraph separator (Return), at a line separator (Shift+Return, shown as a new line too) and
// at a LF (pasted text); each of them is a line end to the person who sees it, so each is one
// here. Every other character is kept as typed, a lone CR included.

#include <QString>

#include <string>
#include <vector>

namespace orv::ui {

constexpr bool isEditorLineEnd(char16_t c)
{
    return c == u'\u2029' || c == u'\u2028' || c == u'\n';
}

// The text with every line end as CR LF.
inline std::u16string textFromEditor(const QString& rawText)
{
    std::u16string text;
    text.reserve(static_cast<std::size_t>(rawText.size()) + static_cast<std::size_t>(rawText.size()) / 16);
    for (const QChar c : rawText) {
        if (isEditorLineEnd(c.unicode())) {
            text.push_back(u'\r');
            text.push_back(u'\n');
        } else {
            text.push_back(c.unicode());
        }
    }
    return text;
}

// The text's lines, without their ends; an empty text is one empty line.
inline std::vector<std::u16string> linesFromEditor(const QString& rawText)
{
    std::vector<std::u16string> lines(1);
    for (const QChar c : rawText) {
        if (isEditorLineEnd(c.unicode()))
            lines.emplace_back();
        else
            lines.back().push_back(c.unicode());
    }
    return lines;
}

// The editor's text of `lines` (a code file's): the lines joined by line ends.
inline QString editorTextFromLines(const std::vector<std::u16string>& lines)
{
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += QString::fromStdU16String(lines[i]);
    }
    return text;
}

} // namespace orv::ui
