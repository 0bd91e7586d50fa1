#pragma once

#include <QString>
#include <QStringList>

namespace mossgrove {

// The outcome of an article as its row keeps it in `errflag` (with `actionflag` saying
// whether it is processed and `postflag` whether the target has it).
namespace outcome {
inline constexpr int kPublished = 0;
inline constexpr int kDuplicate = 1;
inline constexpr int kPublishFailed = 9;
inline constexpr int kReplyFailed = 10;
// A publishing request is on its way: written (with actionflag still 0) just before the
// request goes out and replaced by the real outcome when its answer is in. A row found
// like this by a later stage was cut off mid-post: the target may have the article.
inline constexpr int kPostInFlight = 11;
// The request went out but its answer never came: the target may or may not have the
// article, and publishing it again could publish it twice. Kept processed (actionflag
// 1, postflag 0), so that nothing takes it again until a person has looked.
inline constexpr int kOutcomeUnknown = 12;
} // namespace outcome

// The work log's and the lists' name of an outcome code, "12 发布结果未知".
QString ArticleOutcomeText(int code);
// Every code with its name, in code order, for the lists' filters.
QStringList ArticleOutcomeTexts();

} // namespace mossgrove
