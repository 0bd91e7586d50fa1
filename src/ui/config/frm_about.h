#pragma once

#include <QDialog>

namespace mossgrove {

// "关于 MV": the program's name, its version and what it is for.
class TFrm_about : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_about(QWidget* parent = nullptr);
};

} // namespace mossgrove
