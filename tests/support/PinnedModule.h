#pragma once

#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QByteArray>
#include <QList>
#include <QObject>

// The simulated module on a pseudo-terminal with every value pinned, so that a reply taken for
// the wrong request shows: each block of twelve tells its own values apart from every other's,
// and the measured ones stay put. Faults are spent one per answered request, in order.
struct PinnedModule {
    using Fault = SimLink::Fault;

    explicit PinnedModule(quint32 seed = 1234)
        : module(1, {}, seed)
        , link(module)
    {
        link.open();
        QObject::connect(&link, &SimLink::requestReceived,
            [this](const QByteArray& frame) { requests << frame; });
        pin(module);
    }
    static void pin(SimModule& module)
    {
        using namespace RegisterMap;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            module.setReg(quint16(RegTemperature + ch), quint16(200 + 10 * ch));
            module.setReg(quint16(RegResistance + ch), quint16(100 + ch));
            module.setReg(quint16(RegOffset + ch), quint16(-5 * ch));
            module.setReg(quint16(RegK + ch), quint16(40000 + ch));
            module.setReg(quint16(RegB + ch), quint16(0xFFF0 + ch));
            module.setReg(quint16(RegSensorType + ch), SensorTypes[ch].code);
            module.setReg(quint16(RegChannelEnable + ch), quint16(ch % 2));
        }
        module.setReg(quint16(RegTemperature + SimModule::BrokenChannel), quint16(BrokenSensor));
        module.setReg(RegModuleTemperature, 315);
    }
    void inject(const QList<Fault>& faults)
    {
        for (const Fault& f : faults)
            link.injectFault(f);
    }
    // No fault for the first `position` answered requests, then `fault`.
    static QList<Fault> at(int position, const Fault& fault)
    {
        QList<Fault> f(position, Fault {});
        f << fault;
        return f;
    }

    SimModule module;
    SimLink link;
    QList<QByteArray> requests;
};
