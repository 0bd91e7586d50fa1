#pragma once

#include "config/editorframe.h"

#include <QDialog>
#include <QSqlDatabase>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QDataWidgetMapper;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QSqlTableModel;
class QTabWidget;

namespace mossgrove {

class GroupTree;
class RunState;
class SeparatorEdit;
class WatermarkPreview;
struct ProgramSettings;

// What the intermediate rule editor needs from the program around it.
struct MgEditorContext
{
    QSqlDatabase db;
    ProgramSettings* settings = nullptr; // base.recmg: the rule to open on, and to remember
    RunState* run = nullptr;             // the main window's run, for its current plan
    // Reads the main window's article grid again for a plan ("0" when none is current).
    std::function<void(const QString& planId)> reopenWorkQuery;
};

// The intermediate rule editor: the rule groups and rules on the left, the selected
// rule's keyword, sensitive-word, synonym and watermark settings in four tabs on the
// right. Edits collect in a table model and are written by "应用", "确定" and closing;
// "取消" drops them.
class TFrm_pz_mg : public EditorFrame
{
    Q_OBJECT
public:
    explicit TFrm_pz_mg(MgEditorContext context, QWidget* parent = nullptr);
    ~TFrm_pz_mg() override;

    // Reads the rules; on failure says so and returns false (do not show it).
    bool initialise();

    QSqlTableModel* ruleModel() const { return m_model; }
    // The rule selected when the window closed (empty when none).
    const QString& closedOnRule() const { return m_closedOn; }

    void accept() override; // "确定"
    void done(int result) override;

private:
    QWidget* buildKeywordTab();
    QWidget* buildSensitiveTab();
    QWidget* buildSynonymTab();
    QWidget* buildWatermarkTab();
    void buildTreeActions();
    void bindControls();

    void showRow(const QString& ruleId) override;
    void commitCurrent() override;
    bool hasOwnUnsavedEdits() override;
    void commitShownExtras(int row) override;
    void refuseSelectionChange();
    void showRule();
    bool checkSeparator();
    void separatorLeft();
    void tidyLists();
    bool prepareSave();
    void apply();
    bool closeWithSave();
    void finishClosing(const QString& selectedId);

    void positionClicked(int position);
    void alphaMoved(int alpha);
    void browseLogo();
    void importWords();
    void exportWords();
    void exportRule();
    void importRule();
    void setColumn(const char* name, const QVariant& value);
    QVariant storedValue(const char* name) const;

    MgEditorContext m_ctx;

    QPlainTextEdit* m_keyTitle = nullptr;
    QPlainTextEdit* m_keyContent = nullptr;
    QPlainTextEdit* m_mgTitle = nullptr;
    QPlainTextEdit* m_mgContent = nullptr;
    QPlainTextEdit* m_synword = nullptr;
    QLabel* m_wordCount = nullptr;
    SeparatorEdit* m_wordsplit = nullptr;
    QSpinBox* m_usenum = nullptr;
    QSpinBox* m_psortlevel = nullptr;
    QCheckBox* m_imgmark = nullptr;
    QLineEdit* m_logoFile = nullptr;
    QButtonGroup* m_positions = nullptr;
    QSlider* m_alpha = nullptr;
    QDoubleSpinBox* m_logow = nullptr;
    QDoubleSpinBox* m_logoh = nullptr;
    WatermarkPreview* m_preview = nullptr;

    QString m_ruleId; // the rule shown, empty when a group is selected
    int m_row = -1;   // its row in the model
    bool m_checking = false;
    bool m_separatorWarned = false; // the current bad separator was already reported
    int m_reverting = 0;            // the tree selection is being put back
    bool m_finished = false;
    QString m_closedOn;
};

} // namespace mossgrove
