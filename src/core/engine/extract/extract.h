#pragma once

#include <QString>
#include <string_view>

namespace mossgrove {

// The article of a page, found without a hand-written rule.
struct ExtractedArticle
{
    QString title;   // the headline, without the site name <title> appends
    QString html;    // the body: paragraphs, headings, lists, tables, pictures and links
    QString text;    // the body as text, one line per paragraph
    QString date;    // publication time, "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd"; empty when not stated
    QString author;  // empty when not stated
    QString failure; // why the page holds no article; empty when one was found

    bool found() const { return failure.isEmpty(); }
};

// Reads the article from page text as the engine decoded it. A page without an article
// (a list of links, a login form, an empty page) gives no title or body and a failure
// text saying which it looked like.
ExtractedArticle ExtractArticle(const QString& page);
ExtractedArticle ExtractArticleUtf8(std::string_view utf8);

} // namespace mossgrove
