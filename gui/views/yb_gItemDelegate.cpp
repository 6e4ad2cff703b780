/*
 * Hands all painting straight to Qt's item delegate and adds only an object name, made from the
 * parent and the given name, which also labels the constructor's two trace lines.
 */
#include "yb_gItemDelegate.h"

#include "yb_gWidget.h"
#include "yb_log.h"

yb_gItemDelegate::yb_gItemDelegate(QObject* parent, const QString& name) : QItemDelegate(parent) {
    setObjectName(yb_gWidget_name(parent, name));
    const QByteArray label = objectName().toUtf8();
    YB_LOG_AS(label.constData(), 7, "Entering");
    YB_LOG_AS(label.constData(), 7, "Exiting");
}

yb_gItemDelegate::~yb_gItemDelegate() = default;

void yb_gItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QItemDelegate::paint(painter, option, index);
}
