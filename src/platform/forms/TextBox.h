#pragma once
// A text box, single-line or multi-line (chosen at creation), always plain text.
#include <QColor>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace platform {

class TextBox : public QWidget {
    Q_OBJECT
  public:
    enum Lines { SingleLine, MultiLine };
    TextBox(QWidget* parent, const QString& name, Lines lines = SingleLine);

    QString text() const;
    void setText(const QString& text);
    // Read-only for the user; the program still sets the text.
    void setLocked(bool on);
    // Single-line: every character shown as c (a null QChar shows the text).
    void setPasswordChar(QChar c);
    // Multi-line: word wrap and a vertical scroll bar.
    void setWordWrap(bool on);
    void setVerticalScrollBar(bool on);
    void setTransparent(bool on);
    void setForeColor(const QColor& c);
    void setFocusToText();
    // The editing widget inside (QLineEdit or QPlainTextEdit), for tests typing into it.
    QWidget* editor() const;

  Q_SIGNALS:
    void Change();

  private:
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* area_ = nullptr;
};

} // namespace platform
