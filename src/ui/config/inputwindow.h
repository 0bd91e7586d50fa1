#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace mossgrove {

// The input window ("输入窗") the tag editors use to collect the argument of a label.
// Modes: 1 a line of at most 50 characters; 2 a multi-line text; 3 a step counter
// (start, end, step, loop); 4 a sub-loop counter (as 3, always looping); 5 a time format
// with token buttons; 6 a range of repeat counts.
class TInputDlg : public QDialog
{
    Q_OBJECT
public:
    TInputDlg(int mode, const QString& prompt, QWidget* parent = nullptr);

    // What OK hands back, from the fields as they stand:
    // 3 and 4: "loop," or "noloop," then start, end, step and start again (the counter
    // begins at its start value); 6: the count when both are equal, else "smaller-larger".
    QString answer() const;

    // Opens the window modally and frees it; the answer on OK, an empty text on cancel.
    static QString Ask(QWidget* parent, int mode, const QString& prompt);

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLine();
    void buildText();
    void buildCounter(bool subLoop);
    void buildTimeFormat();
    void buildRepeatCount();
    // A counter field left holding something that is not a 64-bit integer gets its last
    // edit undone (or "1"), with a message. False when it had to be mended.
    bool mendNumber(QLineEdit* field);

    int m_mode;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QDoubleSpinBox* m_step = nullptr;
    QCheckBox* m_loop = nullptr;
    QLineEdit* m_format = nullptr;
    QSpinBox* m_min = nullptr;
    QSpinBox* m_max = nullptr;
    bool m_mending = false;
};

} // namespace mossgrove
