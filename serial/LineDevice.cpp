/*
 * Words the ways a serial device can refuse to open, each as a LineError with one text for the
 * window and one in English. Nothing is opened or tested here: the caller has already settled
 * which refusal it is.
 */
#include "LineDevice.h"

#include <QCoreApplication>

LineError LineError::inUse(const DeviceLock::Holder& holder)
{
    LineError e;
    e.kind = InUse;
    // The multi-argument arg() fills its places in one pass, so a %2 inside a program's name is
    // left alone.
    e.windowText = holder.isKnown()
        ? QCoreApplication::translate("LineDevice", "无法打开, 设备已被 %1 (进程 %2) 以 %3 打开")
              .arg(holder.program, QString::number(holder.pid), holder.name)
        : cannotOpenText();
    e.englishText = DeviceLock::inUseText(holder);
    return e;
}

LineError LineError::notATerminal()
{
    LineError e;
    e.kind = NotATerminal;
    e.windowText = QCoreApplication::translate("LineDevice", "不是串口设备");
    e.englishText = QStringLiteral("not a serial device");
    return e;
}

LineError LineError::refused(Kind kind, const QString& systemText)
{
    LineError e;
    e.kind = kind;
    e.windowText = cannotOpenText(kind == PermissionDenied);
    e.englishText = systemText;
    return e;
}

QString LineError::cannotOpenText(bool permissionDenied)
{
    return permissionDenied ? QCoreApplication::translate(
               "LineDevice", "无法打开, 权限不足, 请把当前用户加入 dialout 组")
                            : QCoreApplication::translate("LineDevice", "无法打开");
}
