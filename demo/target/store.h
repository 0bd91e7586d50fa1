#pragma once

// What the demo target site holds: the articles published to it and their replies,
// kept in memory and mirrored to a JSON file after every change, so that a script (or
// a curious user) can read what arrived without asking the site.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace mossgrove::demo {

struct Reply
{
    int number = 0; // the replyno the program sent
    QString content;
};

struct Article
{
    int id = 0;
    QString title;
    QString content;
    QString source; // the article's address on the source site
    QString files;  // the file list sent with it (URLs separated by ",")
    QString time;
    bool seeded = false; // there before the demo started: the duplicate check finds it
    std::vector<Reply> replies;
};

class ArticleStore
{
public:
    explicit ArticleStore(QString jsonFile) : m_jsonFile(std::move(jsonFile)) {}

    // An article the site already has when the demo starts.
    void seed(const QString& title, const QString& content);
    bool hasTitle(const QString& title) const;
    int add(Article article);
    // False when no article has that id.
    bool addReply(int articleId, Reply reply);
    std::vector<Article> snapshot() const;

private:
    void saveLocked() const;

    mutable std::mutex m_lock;
    QString m_jsonFile;
    std::vector<Article> m_articles;
    int m_nextId = 1;
};

QJsonArray ToJson(const std::vector<Article>& articles);

} // namespace mossgrove::demo
