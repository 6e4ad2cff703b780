// The item delegate of the list view: paints as Qt's item delegate does and carries a name in
// the GUI library's scheme (the parent's name, "_", its own).
#pragma once
#include <QItemDelegate>
#include <QString>

class yb_gItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    yb_gItemDelegate(QObject* parent, const QString& name);
    ~yb_gItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
