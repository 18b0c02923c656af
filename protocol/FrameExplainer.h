#pragma once

#include <QByteArray>
#include <QString>

// The line that explains a reply the main window has applied, in the window's language, read by
// the same reply rules that fill the fields:
//   "  CH3 实时温度 = 23.5 ℃"      a read, under the code of its button
//   "  CH1 偏移值 写入确认 -12.8"   the module's echo of a write
//   "  异常: 非法数据地址"          an exception reply, under any code
namespace FrameExplainer {

// pendingCode: PendingCmd as the reply was applied. request: the last frame sent, which names the
// channel of a channel read. reply: the reply, its CRC checked. Empty for a reply that the
// window takes up without using it (a read's answer while a write is pending).
QString explain(int pendingCode, const QByteArray& request, const QByteArray& reply);

} // namespace FrameExplainer
