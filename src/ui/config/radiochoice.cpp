/*
 * Lays the captions out as radio buttons in one exclusive group, each button's id being its
 * caption's index, so the value is the checked id (-1 when none is checked). A button turning on
 * reports its id through valueChanged. setValue either checks the matching button or clears them
 * all.
 */
#include "config/radiochoice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mossgrove {

RadioChoice::RadioChoice(const QStringList& captions, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QRadioButton(captions[i], this);
        button->setObjectName(QStringLiteral("choice%1").arg(i));
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit valueChanged(id);
    });
}

int RadioChoice::value() const
{
    return m_group->checkedId();
}

void RadioChoice::setValue(int value)
{
    // Checking a button that is already checked toggles nothing, so no signal goes out in that
    // case.
    if (QAbstractButton* button = m_group->button(value)) {
        button->setChecked(true);
        return;
    }
    // A value outside the choices shows no choice, as it means none of them.
    m_group->setExclusive(false);
    // An exclusive group will not uncheck its checked button, so exclusivity is off for this loop;
    // the lambda ignores these unchecks, hence the explicit emit.
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(false);
    m_group->setExclusive(true);
    emit valueChanged(value);
}

} // namespace mossgrove
