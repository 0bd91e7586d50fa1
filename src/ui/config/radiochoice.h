#pragma once

#include <QWidget>

class QButtonGroup;

namespace mossgrove {

// A column of radio buttons bound as one integer field: the value is the index of the
// checked button. A data widget mapper reads and writes it through the user property.
class RadioChoice : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    RadioChoice(const QStringList& captions, QWidget* parent = nullptr);

    int value() const;
    void setValue(int value);

signals:
    void valueChanged(int value);

private:
    QButtonGroup* m_group;
};

} // namespace mossgrove
