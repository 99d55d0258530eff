#include "ui/helpclient.h"

#include <QCoreApplication>

#include "ui/guikit.h"

void HelpClient::showPage(const QString& path) {
    showInfoBox(nullptr, QCoreApplication::translate("HelpClient",
                                                     "Help is not installed.\n"
                                                     "The help page %1 cannot be shown.")
                             .arg(path));
}
