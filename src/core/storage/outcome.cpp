#include "storage/outcome.h"

#include <iterator>

namespace mossgrove {

namespace {

const char* const kNames[] = {"正常",         "文章重复",     "文章采集失败", "标题处理异常", "检查重复失败",
                              "采集分页失败", "数据分析失败", "附件下载异常", "附件上传异常", "文章发布异常",
                              "文章回复异常", "正在发布",     "发布结果未知"};

} // namespace

QString ArticleOutcomeText(int code)
{
    if (code < 0 || code >= int(std::size(kNames)))
        return QString::number(code);
    return QString::number(code) + u' ' + QString::fromUtf8(kNames[code]);
}

QStringList ArticleOutcomeTexts()
{
    QStringList texts;
    for (int code = 0; code < int(std::size(kNames)); ++code)
        texts << ArticleOutcomeText(code);
    return texts;
}

} // namespace mossgrove
