#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace mossgrove {

// The one help window of the rule editors: a title and a read-only text, always on top,
// so it can stay open beside the editor it explains.
class TFrm_help : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_help(QWidget* parent = nullptr);

    void setHelp(const QString& title, const QString& text);
    QString title() const;
    QString text() const;

private:
    QLabel* m_title;
    QPlainTextEdit* m_text;
};

// Shows title and text in the help window, creating it at the top right corner of the
// screen the first time and bringing it to the front on every call.
void ShowHelp(const QString& title, const QString& text);
// The help window, or nullptr while none has been shown.
TFrm_help* HelpWindow();

} // namespace mossgrove
