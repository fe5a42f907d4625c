#pragma once

#include "service/device/cguid.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QString>

// A device setup class of the device manager, known by its class GUID.
class CDMDeviceClass : public CPropertyObject
{
    Q_OBJECT
    Q_PROPERTY(QString GUID READ guid)
    Q_PROPERTY(QString HOST READ host)
    Q_PROPERTY(QString DESCRIPTION READ description)

public:
    // Copies the GUID's bytes, leaves the host empty and takes the
    // description as object name.
    explicit CDMDeviceClass(const CGUID& classGuid);
    ~CDMDeviceClass() override;

    QString guid() const { return m_guid.toString(); }
    QString host() const { return m_host; }
    // DMDC_GetDescription; "" when the call fails. Traces the text.
    QString description() const;

private:
    CGUID m_guid;
    QString m_host;
};
