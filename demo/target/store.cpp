/*
 * Keeps the articles in a vector guarded by one mutex. Every method that reads or changes the
 * vector takes the lock, and every change rewrites the whole JSON file through saveLocked while
 * the lock is still held. Ids come from a counter starting at 1, so an article seeded first gets 1
 * and the first published one gets 2.
 */
#include "store.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace mossgrove::demo {

// Goes through add, so a seeded article gets an id and a time and is saved like any other.
void ArticleStore::seed(const QString& title, const QString& content)
{
    Article a;
    a.title = title;
    a.content = content;
    a.seeded = true;
    add(std::move(a));
}

bool ArticleStore::hasTitle(const QString& title) const
{
    std::lock_guard g(m_lock);
    for (const Article& a : m_articles) {
        if (a.title == title)
            return true;
    }
    return false;
}

int ArticleStore::add(Article article)
{
    std::lock_guard g(m_lock);
    // Overwrites any id the caller set; ids only grow and are never reused.
    article.id = m_nextId++;
    article.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_articles.push_back(std::move(article));
    saveLocked();
    // Read back before the lock is released, while back() is still this article.
    return m_articles.back().id;
}

bool ArticleStore::addReply(int articleId, Reply reply)
{
    std::lock_guard g(m_lock);
    // Linear search; the first article with that id gets the reply.
    for (Article& a : m_articles) {
        if (a.id == articleId) {
            a.replies.push_back(std::move(reply));
            saveLocked();
            return true;
        }
    }
    return false;
}

std::vector<Article> ArticleStore::snapshot() const
{
    std::lock_guard g(m_lock);
    // Returns a copy, so callers render or serialize without holding the lock.
    return m_articles;
}

QJsonArray ToJson(const std::vector<Article>& articles)
{
    QJsonArray list;
    for (const Article& a : articles) {
        QJsonArray replies;
        for (const Reply& r : a.replies)
            replies.append(
                QJsonObject{{QStringLiteral("replyno"), r.number}, {QStringLiteral("content"), r.content}});
        list.append(QJsonObject{{QStringLiteral("id"), a.id},
                                {QStringLiteral("title"), a.title},
                                {QStringLiteral("content"), a.content},
                                {QStringLiteral("source"), a.source},
                                {QStringLiteral("files"), a.files},
                                {QStringLiteral("time"), a.time},
                                {QStringLiteral("seeded"), a.seeded},
                                {QStringLiteral("replies"), replies}});
    }
    return list;
}

// Expects the caller to hold m_lock. An empty path turns saving off, and a file that cannot be
// opened is skipped without telling the caller.
void ArticleStore::saveLocked() const
{
    if (m_jsonFile.isEmpty())
        return;
    // Written whole and renamed into place: a reader never sees half a file.
    QSaveFile f(m_jsonFile);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(ToJson(m_articles)).toJson());
    f.commit();
}

} // namespace mossgrove::demo
