/*
 * Builds the certificate row of a publishing rule's grid: a value combo of the certificate modes
 * and a fingerprint field, both bound through the mapper to the given columns. The fingerprint
 * field is enabled only while the combo holds the own-certificate mode. Edits to either widget run
 * the changed callback.
 */
#include "config/certificatechoice.h"

#include "config/rowwidgets.h"
#include "net/tls.h"

#include <QDataWidgetMapper>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace mossgrove {

void AddCertificateChoice(QGridLayout* grid, int row, QDataWidgetMapper* mapper, int modeColumn,
                          int pinColumn, std::function<void()> changed)
{
    // A null grid adds nothing; the mapper is not checked and must be valid.
    if (!grid)
        return;
    QWidget* page = grid->parentWidget();
    auto* mode = new ValueCombo(page);
    mode->setObjectName(QStringLiteral("CB_certmode"));
    const QStringList labels = CertificateModeLabels();
    // Each mode's stored value is its index in CertificateModeLabels, and showPin compares that
    // value with the CertificateMode number, so the label order has to follow the enum.
    for (int i = 0; i < labels.size(); ++i)
        mode->addValue(labels.at(i), i);
    mode->setToolTip(QStringLiteral("检查网址、发布网址、回复网址为https://，或FTP服务器地址以ftps://开头时，"
                                    "如何验证目标网站的证书"));
    auto* pin = new QLineEdit(page);
    pin->setObjectName(QStringLiteral("E_certpin"));
    pin->setMaxLength(255);
    pin->setPlaceholderText(QStringLiteral("证书指纹，首次连接时记住"));
    pin->setToolTip(QStringLiteral("目标网站更换了证书时清空此项，下次连接时记住新证书"));
    const auto showPin = [mode, pin] {
        pin->setEnabled(mode->value() == int(CertificateMode::OwnCertificate));
    };
    // currentIndexChanged also fires when the mapper loads a row into the combo, so showPin and
    // changed run then too; the fingerprint field's textEdited fires only for typing.
    QObject::connect(mode, &QComboBox::currentIndexChanged, page, [showPin, changed] {
        showPin();
        changed();
    });
    QObject::connect(pin, &QLineEdit::textEdited, page, [changed] { changed(); });
    auto* line = new QHBoxLayout;
    line->addWidget(mode);
    line->addWidget(pin, 1);
    grid->addWidget(new QLabel(QStringLiteral("证书验证:"), page), row, 0);
    // The row spans from column 1 to the grid's last column.
    grid->addLayout(line, row, 1, 1, grid->columnCount() - 1);
    // The row takes the place of the free space below the last group.
    grid->setRowStretch(row, 0);
    grid->setRowStretch(row + 1, 1);
    mapper->addMapping(mode, modeColumn);
    mapper->addMapping(pin, pinColumn);
    // Sets the field's enabled state for the combo's value now; later changes go through the
    // connection above.
    showPin();
}

} // namespace mossgrove
