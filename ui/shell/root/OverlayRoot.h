/*
 * Declares a QObject type registered with QML, inheriting QObject's constructors.
 */
#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
namespace bk {
class OverlayRoot : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
};
}
