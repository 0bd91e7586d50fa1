#pragma once

#include <QTableView>

namespace mossgrove {

class WorkListModel;

// The article grid: the unprocessed articles of the current plan, numbered, with a
// button that opens an article's page in the browser. A double-click asks for that
// article to be processed now.
class WorkList : public QTableView
{
    Q_OBJECT
public:
    WorkList(WorkListModel* model, QWidget* parent = nullptr);
    WorkListModel* workModel() const { return m_model; }

    void setBusy(bool busy);

signals:
    void processRequested(const QString& articleId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openLink(int row);
    void confirmDelete(int row);

    WorkListModel* m_model;
};

// Only web addresses go to the desktop's handler: a link taken from a page could as
// well name a local file or some other scheme that would run something.
bool IsOpenableLink(const QString& link);

} // namespace mossgrove
