// The publishing editor's certificate choice: what an upgraded rule shows, and what a
// choice stores.

#include "config/frm_pz_post.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

class PostCertificateTest : public ::testing::Test
{
public:
    // Inserts a publishing rule in group 4 with the given certificate mode and pin, named "r" plus
    // the mode, and returns its new id.
    int rule(int certmode, const QString& pin)
    {
        return folder.insert(QStringLiteral("rule_post"),
                             {{QStringLiteral("name"), QStringLiteral("r%1").arg(certmode)},
                              {QStringLiteral("g_id"), 4},
                              {QStringLiteral("certmode"), certmode},
                              {QStringLiteral("certpin"), pin}});
    }
    void open(int ruleId)
    {
        // The editor opens whichever rule the settings name as the recent publishing rule, so this
        // must be set before opening.
        settings.base.recpost = ruleId;
        PostEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        test::OpenEditor(editor, context);
    }
    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    QVariant stored(const char* column, int ruleId) const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT %1 FROM rule_post WHERE id=%2").arg(QLatin1String(column)).arg(ruleId));
        return q.next() ? q.value(0) : QVariant(QStringLiteral("<none>"));
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_post> editor;
};

TEST_F(PostCertificateTest, UpgradedRuleShowsItIsUncheckedAndAChoiceIsStored)
{
    // A rule stored with mode 2 must show the unverified choice, with the pin field disabled.
    const int upgraded = rule(2, {});
    open(upgraded);
    auto* mode = control<QComboBox>("CB_certmode");
    auto* pin = control<QLineEdit>("E_certpin");
    EXPECT_EQ(mode->currentText(), QStringLiteral("不验证证书（不安全）"));
    EXPECT_FALSE(pin->isEnabled());

    // Picking the own-certificate choice enables the pin field; applying stores it as mode 1.
    mode->setCurrentIndex(mode->findText(QStringLiteral("信任目标网站自己的证书（首次连接时记住指纹）")));
    EXPECT_TRUE(pin->isEnabled());
    control<QAbstractButton>("Btn_apply")->click();
    EXPECT_EQ(stored("certmode", upgraded).toInt(), 1);
}

TEST_F(PostCertificateTest, KeptFingerprintIsShownAndCanBeCleared)
{
    const int own = rule(1, QStringLiteral("AB:CD"));
    open(own);
    auto* pin = control<QLineEdit>("E_certpin");
    // Mode 1 is shown as the combo box's second entry, index 1.
    EXPECT_EQ(control<QComboBox>("CB_certmode")->currentIndex(), 1);
    EXPECT_EQ(pin->text(), QStringLiteral("AB:CD"));
    // Selecting all and deleting empties the field, and OK must then store an empty pin rather
    // than keep "AB:CD".
    pin->selectAll();
    QTest::keyClick(pin, Qt::Key_Delete);
    control<QAbstractButton>("Btn_ok")->click();
    EXPECT_EQ(stored("certpin", own).toString(), QString());
}

} // namespace
