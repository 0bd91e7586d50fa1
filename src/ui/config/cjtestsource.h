#pragma once

#include "config/cjfields.h"
#include "engine/collect/testpage.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QPlainTextEdit;

namespace mossgrove {

// The page the collection rule editor's step tests take as their default input: the
// article page that the article-URL test fetched, or a page fetched by "抓取". Each
// test field that follows it shows every newly fetched page unless the person has put
// text of their own there, which is then tested as it is.
class CjTestSource : public QObject
{
    Q_OBJECT
public:
    // The one of the editor window that holds `widget`, made on first use.
    static CjTestSource* of(QWidget* widget);

    void follow(QPlainTextEdit* field);
    // True when the field holds the fetched page as it was put there.
    bool shows(const QPlainTextEdit* field) const;
    // A test of the field's text resolves relative addresses against the page's own
    // address when the text is the fetched page.
    void useBase(TRDataCj& rule, const QPlainTextEdit* field) const;

    // The list test down to the first article URL, then that article's page fetched.
    RuleTestCall articleUrlTest();
    // The page at the address `url` gives when the test runs.
    RuleTestCall fetchTest(std::function<QString()> url);

    const TestPage& page() const { return m_page; }

signals:
    void fetched(const QString& url);

private:
    explicit CjTestSource(QWidget* window);
    bool fetchInto(EngineContext& ctx, const TRDataCj& rule, const QString& url, LogSink& out);
    void take(const TestPage& page);

    struct Follower
    {
        QPointer<QPlainTextEdit> field;
        QString filled; // the field's text right after the page was put there
    };
    TestPage m_page;
    QList<Follower> m_followers;
};

} // namespace mossgrove
