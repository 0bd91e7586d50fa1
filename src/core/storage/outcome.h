#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace mossgrove {

// The outcome of an article as its row keeps it in `errflag` (with `actionflag` saying
// whether it is processed and `postflag` whether the target has it). The numbers are what
// stores of every version hold and what the lists filter on: never renumber them.
enum class ArticleOutcome : int
{
    Published = 0,            // "正常"
    Duplicate = 1,            // the target already has it
    CollectFailed = 2,        // its page could not be collected
    TitleFailed = 3,          // the title could not be resolved, or failed a word test
    DuplicateCheckFailed = 4, // the target could not be asked whether it has it
    PaginationFailed = 5,     // a further page could not be collected
    DataItemsFailed = 6,      // a data item could not be analysed, or failed a word test
    DownloadFailed = 7,       // an attachment could not be downloaded
    UploadFailed = 8,         // an attachment could not be uploaded
    PublishFailed = 9,        // the target did not accept it
    ReplyFailed = 10,         // it is on the target, but its replies failed
    // A publishing request is on its way: written (with actionflag still 0) just before the
    // request goes out and replaced by the real outcome when its answer is in. A row found
    // like this by a later stage was cut off mid-post: the target may have the article.
    PostInFlight = 11,
    // The request went out but its answer never came: the target may or may not have the
    // article, and publishing it again could publish it twice. Kept processed (actionflag
    // 1, postflag 0), so that nothing takes it again until a person has looked.
    OutcomeUnknown = 12,
};

// The stored number of an outcome, and the outcome a stored number stands for (a number
// no outcome has is kept as it is, so it is written back unchanged).
constexpr int StoredErrflag(ArticleOutcome outcome)
{
    return static_cast<int>(outcome);
}
constexpr ArticleOutcome OutcomeOfErrflag(int errflag)
{
    return static_cast<ArticleOutcome>(errflag);
}

// The work log's and the lists' name of an outcome code, "12 发布结果未知".
QString ArticleOutcomeText(int code);
// Every code with its name, in code order, for the lists' filters.
QStringList ArticleOutcomeTexts();

// What an article stage records in the row when it is done with the article.
struct ArticleResult
{
    ArticleOutcome outcome = ArticleOutcome::Published;
    bool onTarget = false;       // postflag: the target has the article
    bool refusedByWords = false; // chkflag: a keyword or sensitive-word test refused it
    QDateTime postedAt;          // posttime; written only when valid
};

// Marks the article processed (actionflag 1) with its result. False with the database's
// message when the row could not be written.
bool WriteArticleResult(const QSqlDatabase& db, int articleId, const ArticleResult& result, QString* error);

} // namespace mossgrove
