// The help texts of the intermediate rule editor.
#include "config/frm_help.h"
#include "config/frm_pz_mg_parts.h"

#include <QStringList>

namespace mossgrove {

namespace {

// A line that begins with two ideographic spaces, as the help texts indent their points.
QString point(const QString& text)
{
    // Prefixes two U+3000 characters, so each point sits two full-width character widths in from
    // its heading.
    return QStringLiteral("\u3000\u3000") + text;
}

// Joins with CR LF; an empty QString in the list becomes a blank line that separates the
// paragraphs of a text.
QString lines(const QStringList& list)
{
    return list.join(QStringLiteral("\r\n"));
}

} // namespace

// Each case builds a window title and a body of heading lines followed by indented points, shows
// it and returns; a topic value outside the enum shows nothing, as the switch has no default.
void ShowMgHelp(MgHelpTopic topic)
{
    switch (topic) {
    case MgHelpTopic::Keywords:
        ShowHelp(QStringLiteral("帮助：中间配置-关键词"),
                 lines({QStringLiteral("关键词："),
                        point(QStringLiteral("若有关键词，则仅采集标题或正文中含有关键词的文章；")),
                        QString(), point(QStringLiteral("关键词中不能使用标记符号，多个关键词请换行；"))}));
        return;
    case MgHelpTopic::Sensitive:
        ShowHelp(
            QStringLiteral("帮助：中间配置-敏感词"),
            lines({QStringLiteral("敏感词："),
                   point(QStringLiteral("标题中含有敏感词的文章不被采集、内容含有敏感词句的文章将不能被发布，"
                                        "您可以利用它来对要发布的文章作筛选")),
                   QString(), point(QStringLiteral("敏感词中不能使用标记符号，多个敏感词请换行；"))}));
        return;
    // The five-character limit this text states for the separator matches the maximum length
    // SeparatorEdit sets, and each of the four numbered entry formats gives a pattern line and
    // then its explanation as points.
    case MgHelpTopic::WordList:
        ShowHelp(
            QStringLiteral("帮助：中间配置-替换词表"),
            lines(
                {QStringLiteral("替换词表："),
                 point(QStringLiteral("同义词或近义词替换词表，用于对数据项内容进行同义词或近义词替换，"
                                      "用户可以按下方格式编辑词条，多个词条请换行。")),
                 QString(),
                 QStringLiteral("词间分隔符："),
                 point(QStringLiteral("每个词条默认使用英文等号(\"=\")作为词与词之间的分隔符，"
                                      "用户可以在此栏指定其他字符串代替\"=\"作为分隔符，分隔符最多5个字符，"
                                      "可使用数字、英文字母和英文符号，分隔符一经修改，默认的\"=\"不再生效")),
                 QString(),
                 QStringLiteral("1、单词格式："),
                 point(QStringLiteral("旧词=新词")),
                 point(QStringLiteral("以新词替换旧词。")),
                 QString(),
                 QStringLiteral("2、多词格式："),
                 point(QStringLiteral("旧词=新词1=新词2…=新词N")),
                 point(QStringLiteral("从新词1、新词2……新词N中随机选择一个替换旧词，"
                                      "例如：\"中国=中华=华夏=祖国\" 。")),
                 QString(),
                 QStringLiteral("3、过滤格式："),
                 point(QStringLiteral("旧词=")),
                 point(QStringLiteral("过滤旧词，例如：\"中国=\"。")),
                 QString(),
                 QStringLiteral("4、空格格式："),
                 point(QStringLiteral("旧词=新词 =")),
                 point(QStringLiteral("词条末尾的空格会自动过滤，如果最后一个新词后带有空格，"
                                      "可以如词条格式4一样在末尾加一个 = 号。")),
                 point(QStringLiteral("注意：词条中已有新词时，在末尾使用\"=\"号不会产生随机过滤"
                                      "（替换旧词为空）的效果，如：\"中国=中华=\"。"))}));
        return;
    // Zero is described as no limit, so every entry of the word list is used.
    case MgHelpTopic::EntriesUsed:
        ShowHelp(QStringLiteral("帮助：中间配置-词条使用数"),
                 lines({QStringLiteral("伪原创词条使用数："),
                        point(QStringLiteral("用于指定进行伪原创词条替换时从词表中选择使用多少词条，"
                                             "使用的词条是随机选择的。")),
                        point(QStringLiteral("本项为0时表示不限制词条数量，将使用整个词表中所有词条。"))}));
        return;
    // Describes a strength from 0 to 10, 0 meaning off, and states that shuffling runs after the
    // synonym replacement.
    case MgHelpTopic::Shuffle:
        ShowHelp(QStringLiteral("帮助：中间配置-段落乱序"),
                 lines({QStringLiteral("段落乱序强度："),
                        point(QStringLiteral("用于将数据项内容中以HTML标记“<p>”、\"<br>\"分段的段落随机排序，"
                                             "以达到混乱段落顺序，和原文区别的目的。")),
                        point(QStringLiteral("强度范围从0到10，数值越低，乱序程度越小，0为不使用段落乱序；"
                                             "数据项内容字数少于30字时不使用段落乱序。")),
                        QString(), point(QStringLiteral("注：段落乱序在同义词替换之后执行"))}));
        return;
    // Unlike the other topics, these two lines have no indent and no blank line between them.
    case MgHelpTopic::Watermark:
        ShowHelp(QStringLiteral("帮助：水印设置"),
                 lines({QStringLiteral("只有在采集配置中启用下载功能时，启用水印功能才有效；"),
                        QStringLiteral("建议使用GIF和PNG格式的图片作为水印标志；")}));
        return;
    }
}

} // namespace mossgrove
