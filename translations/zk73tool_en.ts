<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BusCensusDialog</name>
    <message>
        <source>开始巡检</source>
        <translation>Start census</translation>
    </message>
    <message>
        <source>导出JSON…</source>
        <translation>Export JSON…</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>总线巡检 - %1</source>
        <translation>Bus census - %1</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud rates:</translation>
    </message>
    <message>
        <source>站地址:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>固件</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>模块设置</source>
        <translation>Own line</translation>
    </message>
    <message>
        <source>通道数</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>请输入波特率 (如 9600,19200) 和站地址 (如 1-247)</source>
        <translation>Enter baud rates (e.g. 9600,19200) and addresses (e.g. 1-247)</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>正在查找 %1 %2 站地址 %3, 已找到 %4</source>
        <translation>Probing %1 %2 address %3, %4 found</translation>
    </message>
    <message>
        <source>%1: 无法打开</source>
        <translation>%1: cannot open</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot open</translation>
    </message>
    <message>
        <source>未找到模块</source>
        <translation>No module found</translation>
    </message>
    <message>
        <source>正在读取模块 %1/%2</source>
        <translation>Reading module %1/%2</translation>
    </message>
    <message>
        <source>%1/%2 次应答无效</source>
        <translation>%1 of %2 replies damaged</translation>
    </message>
    <message>
        <source>%1/%2 次无应答</source>
        <translation>%1 of %2 unanswered</translation>
    </message>
    <message>
        <source>随机ID交替出现: %1</source>
        <translation>IDs %1 alternate</translation>
    </message>
    <message>
        <source>可能有两个模块使用此地址: </source>
        <translation>Probably two modules at this address: </translation>
    </message>
    <message>
        <source>未能读取: </source>
        <translation>Not read: </translation>
    </message>
    <message>
        <source>找到 %1 个地址, 其中 %2 个地址可能有两个模块</source>
        <translation>%1 addresses found, %2 probably with two modules</translation>
    </message>
    <message>
        <source>找到 %1 个地址</source>
        <translation>%1 addresses found</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON files (*.json)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法保存 %1</source>
        <translation>Cannot save %1</translation>
    </message>
</context>
<context>
    <name>BusMonitorWindow</name>
    <message>
        <source>应答</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>exception</translation>
    </message>
    <message>
        <source>应答无效</source>
        <translation>invalid reply</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>广播</source>
        <translation>broadcast</translation>
    </message>
    <message>
        <source>无请求的应答</source>
        <translation>reply without request</translation>
    </message>
    <message>
        <source>停止监听</source>
        <translation>Stop listening</translation>
    </message>
    <message>
        <source>总线监听 - %1, %2</source>
        <translation>Bus monitor - %1, %2</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC errors</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>无请求应答</source>
        <translation>Unpaired</translation>
    </message>
    <message>
        <source>响应时间 ms (最小/平均/最大)</source>
        <translation>Response ms (min/mean/max)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1: 无法打开 (%2)</source>
        <translation>%1: cannot open (%2)</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>Port disconnected</translation>
    </message>
    <message>
        <source>正在监听 %1 (只接收, 不发送)</source>
        <translation>Listening on %1 (receive only, never sends)</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>开始监听</source>
        <translation>Start listening</translation>
    </message>
    <message>
        <source>  站%1  </source>
        <translation>  station %1  </translation>
    </message>
</context>
<context>
    <name>CommLink</name>
    <message>
        <source>发送: <byte value="xd"/>
</source>
        <translation>Sent: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
</source>
        <translation>Received: <byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>ConfigDiffDialog</name>
    <message>
        <source>以下参数将被写入。站地址、波特率、停止位和校验在模块重启后生效, 只写入勾选的项。</source>
        <translation>Writes what differs. Address, baud, stop bits, parity: only if ticked, active after a restart.</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
</context>
<context>
    <name>DetectionRun</name>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Probing: COM-%1, baud = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, </source>
        <translation>Probed: COM-%1, baud = %2, </translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    </source>
        <translation>Got: <byte value="xd"/>
    </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Detection finished!</translation>
    </message>
    <message>
        <source>未找到模块</source>
        <translation>No module found</translation>
    </message>
    <message>
        <source>站地址 = %1</source>
        <translation>Station address = %1</translation>
    </message>
    <message>
        <source>站地址: 无应答</source>
        <translation>Station address: no reply</translation>
    </message>
</context>
<context>
    <name>Endpoint</name>
    <message>
        <source>地址为空</source>
        <translation>empty endpoint</translation>
    </message>
    <message>
        <source>地址中有控制字符</source>
        <translation>control character in the endpoint</translation>
    </message>
    <message>
        <source>地址中有空格</source>
        <translation>blank in the endpoint</translation>
    </message>
    <message>
        <source>未知的协议 &apos;%1&apos; (tcp、rfc2217 或 modbus-tcp)</source>
        <translation>unknown scheme &apos;%1&apos; (tcp, rfc2217 or modbus-tcp)</translation>
    </message>
    <message>
        <source>没有主机</source>
        <translation>no host</translation>
    </message>
    <message>
        <source>地址中不能有用户名</source>
        <translation>a user name has no place in an endpoint</translation>
    </message>
    <message>
        <source>地址中不能有路径</source>
        <translation>a path has no place in an endpoint</translation>
    </message>
    <message>
        <source>&apos;[&apos; 缺少 &apos;]&apos;</source>
        <translation>&apos;[&apos; without &apos;]&apos;</translation>
    </message>
    <message>
        <source>[%1] 不是 IPv6 地址</source>
        <translation>[%1] is not an IPv6 address</translation>
    </message>
    <message>
        <source>地址后多出 &apos;%1&apos;</source>
        <translation>unexpected &apos;%1&apos; after the address</translation>
    </message>
    <message>
        <source>IPv6 地址须写在方括号中: [%1]</source>
        <translation>an IPv6 address goes in brackets: [%1]</translation>
    </message>
    <message>
        <source>%1 不是 IPv4 地址</source>
        <translation>%1 is not an IPv4 address</translation>
    </message>
    <message>
        <source>%1 不是主机名</source>
        <translation>%1 is not a host name</translation>
    </message>
    <message>
        <source>没有端口 (主机:端口)</source>
        <translation>no port (HOST:PORT)</translation>
    </message>
    <message>
        <source>端口 %1 不是数字</source>
        <translation>port %1 is not a number</translation>
    </message>
    <message>
        <source>端口 %1 不在 1~65535 之内</source>
        <translation>port %1 is outside 1-65535</translation>
    </message>
    <message>
        <source>端口号为 COM1~COM%1</source>
        <translation>port numbers run from COM1 to COM%1</translation>
    </message>
    <message>
        <source>没有协议: 请以 tcp://、rfc2217:// 或 modbus-tcp:// 开头</source>
        <translation>no scheme: write tcp://, rfc2217:// or modbus-tcp:// first</translation>
    </message>
    <message>
        <source>不是有效的地址: 应为 COMn、设备路径或 协议://主机:端口</source>
        <translation>not an endpoint: COMn, a device path or SCHEME://HOST:PORT expected</translation>
    </message>
</context>
<context>
    <name>FrameExplainer</name>
    <message>
        <source>实时温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>K值</source>
        <translation>K value</translation>
    </message>
    <message>
        <source>B值</source>
        <translation>B value</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>传感器类型</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Comm reset</translation>
    </message>
    <message>
        <source>未知 (0x%1)</source>
        <translation>unknown (0x%1)</translation>
    </message>
    <message>
        <source>%1 写入确认</source>
        <translation>%1 write confirmed</translation>
    </message>
    <message>
        <source>%1 写入确认 %2</source>
        <translation>%1 write confirmed %2</translation>
    </message>
    <message>
        <source>异常: %1</source>
        <translation>Exception: %1</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>°C</translation>
    </message>
    <message>
        <source>%1 未确认</source>
        <translation>%1 not confirmed</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>Reply too short</translation>
    </message>
</context>
<context>
    <name>LineDevice</name>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>无法打开, 权限不足, 请把当前用户加入 dialout 组</source>
        <translation>cannot open, permission denied, add the user to the dialout group</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot open</translation>
    </message>
    <message>
        <source>无法打开, 设备已被 %1 (进程 %2) 以 %3 打开</source>
        <translation>cannot open, the device is held by %1 (process %2) as %3</translation>
    </message>
</context>
<context>
    <name>LineOwner</name>
    <message>
        <source>参数命令</source>
        <translation>a parameter command</translation>
    </message>
    <message>
        <source>全部通道</source>
        <translation>the module view</translation>
    </message>
    <message>
        <source>产线工位</source>
        <translation>the production station</translation>
    </message>
    <message>
        <source>正在自动查找, 请稍候</source>
        <translation>Detecting, please wait</translation>
    </message>
    <message>
        <source>串口正被%1使用</source>
        <translation>The port is in use by %1</translation>
    </message>
    <message>
        <source>串口正在连接</source>
        <translation>The port is connecting</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>The port is not open</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
</context>
<context>
    <name>ModbusException</name>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>未知异常</source>
        <translation>unknown exception</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备响应失败</source>
        <translation>gateway target device failed to respond</translation>
    </message>
</context>
<context>
    <name>ModuleParams</name>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
</context>
<context>
    <name>ModuleTableModel</name>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temp. (°C)</translation>
    </message>
    <message>
        <source>传感器类型</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>K值</source>
        <translation>K value</translation>
    </message>
    <message>
        <source>B值</source>
        <translation>B value</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无有效应答</source>
        <translation>No valid reply</translation>
    </message>
    <message>
        <source>已修改, 未写入</source>
        <translation>Edited, not written</translation>
    </message>
    <message>
        <source>已写入, 未回读</source>
        <translation>Written, not read back</translation>
    </message>
    <message>
        <source>已写入, 回读一致</source>
        <translation>Written, read back the same</translation>
    </message>
    <message>
        <source>回读不一致: 写入 %1</source>
        <translation>Read back differs: wrote %1</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Select a value first<byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>ModuleView</name>
    <message>
        <source>串口未打开!</source>
        <translation>Port not open!</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>Port disconnected</translation>
    </message>
    <message>
        <source>全部通道</source>
        <translation>All channels</translation>
    </message>
    <message>
        <source>记录已停止: 无法写入 %1 (%2)</source>
        <translation>Log stopped: cannot write %1 (%2)</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>写入修改</source>
        <translation>Write changes</translation>
    </message>
    <message>
        <source>开始监视</source>
        <translation>Start watching</translation>
    </message>
    <message>
        <source>监视间隔 (0.5~60 秒)</source>
        <translation>Watch interval (0.5~60 s)</translation>
    </message>
    <message>
        <source>记录到文件…</source>
        <translation>Log to file…</translation>
    </message>
    <message>
        <source>保存配置…</source>
        <translation>Save configuration…</translation>
    </message>
    <message>
        <source>载入配置…</source>
        <translation>Load configuration…</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>开始监视以来</source>
        <translation>Since watching started</translation>
    </message>
    <message>
        <source>记录到文件</source>
        <translation>Log to file</translation>
    </message>
    <message>
        <source>CSV (*.csv);;所有文件 (*)</source>
        <translation>CSV (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save configuration</translation>
    </message>
    <message>
        <source>JSON (*.json);;所有文件 (*)</source>
        <translation>JSON (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>载入配置</source>
        <translation>Load configuration</translation>
    </message>
    <message>
        <source>停止监视</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop logging</translation>
    </message>
    <message>
        <source>正在自动查找, 请稍候</source>
        <translation>Detecting, please wait</translation>
    </message>
    <message>
        <source>异常响应 %1 %2</source>
        <translation>Exception reply %1 %2</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>应答无效</source>
        <translation>Invalid reply</translation>
    </message>
    <message>
        <source>应答无效 (%1)</source>
        <translation>Invalid reply (%1)</translation>
    </message>
    <message>
        <source>读取 %1 未完成</source>
        <translation>Read of %1 not finished</translation>
    </message>
    <message>
        <source>读取 %1 失败: %2</source>
        <translation>Read of %1 failed: %2</translation>
    </message>
    <message>
        <source>读取完成</source>
        <translation>Read done</translation>
    </message>
    <message>
        <source>没有修改</source>
        <translation>No changes</translation>
    </message>
    <message>
        <source>已写入 %1 项, 回读一致</source>
        <translation>Wrote %1, read back the same</translation>
    </message>
    <message>
        <source>已写入 %1 项, 回读不一致 %2 项</source>
        <translation>Wrote %1, %2 read back different</translation>
    </message>
    <message>
        <source>写入的值</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>回读的值</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>回读不一致</source>
        <translation>Read back differs</translation>
    </message>
    <message>
        <source>写入 %1 未完成; 之前 %2 项已写入, 未回读</source>
        <translation>Write of %1 not finished; %2 written before it, not read back</translation>
    </message>
    <message>
        <source>写入 %1 失败: %2; 之前 %3 项已写入, 未回读</source>
        <translation>Write of %1 failed: %2; %3 written before it, not read back</translation>
    </message>
    <message>
        <source>已写入 %1 项, 回读失败: %2</source>
        <translation>Wrote %1, read-back failed: %2</translation>
    </message>
    <message>
        <source>; 站地址、波特率、停止位和校验在模块重启后生效</source>
        <translation>; address, baud rate, stop bits and parity take effect at the module&apos;s restart</translation>
    </message>
    <message>
        <source>监视已停止</source>
        <translation>Watching stopped</translation>
    </message>
    <message>
        <source>监视中</source>
        <translation>Watching</translation>
    </message>
    <message>
        <source>监视中 %1</source>
        <translation>Watching %1</translation>
    </message>
    <message>
        <source>监视中 %1: 读取失败: %2</source>
        <translation>Watching %1: read failed: %2</translation>
    </message>
    <message>
        <source>无法写入记录文件 %1 (%2)</source>
        <translation>Cannot write the log file %1 (%2)</translation>
    </message>
    <message>
        <source>记录到 %1; 开始监视后写入</source>
        <translation>Logging to %1; written once watching starts</translation>
    </message>
    <message>
        <source>未保存: </source>
        <translation>Not saved: </translation>
    </message>
    <message>
        <source>无法保存 %1 (%2)</source>
        <translation>Cannot save %1 (%2)</translation>
    </message>
    <message>
        <source>配置已保存到 %1</source>
        <translation>Configuration saved to %1</translation>
    </message>
    <message>
        <source>无法读取 %1 (%2)</source>
        <translation>Cannot read %1 (%2)</translation>
    </message>
    <message>
        <source>不是有效的配置文件, 未写入: %1</source>
        <translation>Not a valid configuration file, nothing written: %1</translation>
    </message>
    <message>
        <source>配置文件中没有可写入的参数</source>
        <translation>The file holds no parameter to write</translation>
    </message>
    <message>
        <source>未写入: </source>
        <translation>Not written: </translation>
    </message>
    <message>
        <source>模块与文件一致, 无需写入</source>
        <translation>The module matches the file, nothing to write</translation>
    </message>
    <message>
        <source>模块的值</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>文件的值</source>
        <translation>File</translation>
    </message>
    <message>
        <source>不同 %1 项, 请确认</source>
        <translation>%1 differ, please confirm</translation>
    </message>
    <message>
        <source>没有要写入的参数</source>
        <translation>Nothing to write</translation>
    </message>
    <message>
        <source>已取消, 未写入</source>
        <translation>Cancelled, nothing written</translation>
    </message>
    <message>
        <source>详情…</source>
        <translation>Details…</translation>
    </message>
    <message>
        <source>步长 0.1, 范围 %1</source>
        <translation>a number in steps of 0.1 in %1</translation>
    </message>
    <message>
        <source>整数, 范围 %1</source>
        <translation>a whole number in %1</translation>
    </message>
    <message>
        <source>以下之一: %1</source>
        <translation>one of %1</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>module</translation>
    </message>
    <message>
        <source>不是 JSON: %1, 位置 %2</source>
        <translation>not JSON: %1 at offset %2</translation>
    </message>
    <message>
        <source>应为含 &apos;module&apos; 和 &apos;channels&apos; 的 JSON 对象</source>
        <translation>expected a JSON object with &apos;module&apos; and &apos;channels&apos;</translation>
    </message>
    <message>
        <source>未知的键 &apos;%1&apos;</source>
        <translation>unknown key &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1: 未知的参数 &apos;%2&apos;</source>
        <translation>%1: unknown parameter &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1 %2: 无效的值 %3, 应为%4</source>
        <translation>%1 %2: invalid value %3, expected %4</translation>
    </message>
    <message>
        <source>%1: 缺少 %2</source>
        <translation>%1: %2 missing</translation>
    </message>
    <message>
        <source>缺少 &apos;module&apos;</source>
        <translation>&apos;module&apos; missing</translation>
    </message>
    <message>
        <source>&apos;module&apos; 应为对象</source>
        <translation>&apos;module&apos; must be an object</translation>
    </message>
    <message>
        <source>&apos;channels&apos; 应为数组</source>
        <translation>&apos;channels&apos; must be an array</translation>
    </message>
    <message>
        <source>&apos;channels&apos; 的每一项都须有 &quot;channel&quot;: 1~12</source>
        <translation>each entry of &apos;channels&apos; needs &quot;channel&quot;: 1..12</translation>
    </message>
    <message>
        <source>通道 %1 出现两次</source>
        <translation>channel %1 appears twice</translation>
    </message>
    <message>
        <source>&apos;channels&apos; 缺少 %1</source>
        <translation>&apos;channels&apos; lacks %1 of the twelve</translation>
    </message>
    <message>
        <source>保存为配方…</source>
        <translation>Save as recipe…</translation>
    </message>
    <message>
        <source>保存为配方</source>
        <translation>Save as recipe</translation>
    </message>
    <message>
        <source>配方 (*.json);;所有文件 (*)</source>
        <translation>Recipes (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>未保存: 模块识别无应答</source>
        <translation>Not saved: no reply to the identification</translation>
    </message>
    <message>
        <source>未保存: %1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>配方已保存到 %1</source>
        <translation>Recipe saved to %1</translation>
    </message>
    <message>
        <source>%1 出现两次</source>
        <translation>%1 appears twice</translation>
    </message>
    <message>
        <source>线路: 发送 %1, 应答 %2/%3, 无应答 %4, 应答无效 %5, 异常 %6, 重发 %7</source>
        <translation>Line: sent %1, answered %2/%3, no reply %4, invalid %5, exceptions %6, retries %7</translation>
    </message>
    <message>
        <source>, 响应 %1/%2/%3 ms (最小/平均/最大)</source>
        <translation>, response %1/%2/%3 ms (min/mean/max)</translation>
    </message>
    <message>
        <source>服务报告…</source>
        <translation>Service report…</translation>
    </message>
    <message>
        <source>保存服务报告</source>
        <translation>Save service report</translation>
    </message>
    <message>
        <source>服务报告已保存到 %1</source>
        <translation>Service report saved to %1</translation>
    </message>
    <message>
        <source>服务报告已保存到 %1 (部分未读出)</source>
        <translation>Service report saved to %1 (partly unread)</translation>
    </message>
</context>
<context>
    <name>MonitorPane</name>
    <message>
        <source>保存记录…</source>
        <translation>Save log…</translation>
    </message>
    <message>
        <source>显示说明</source>
        <translation>Explain frames</translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>this is a folder</translation>
    </message>
    <message>
        <source>文件只读</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>无法保存记录 %1<byte value="xd"/>
%2</source>
        <translation>Cannot save the log to %1<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>(较早的 %1 行记录已删除)</source>
        <translation>(%1 older lines dropped)</translation>
    </message>
    <message>
        <source>线路统计</source>
        <translation>Line statistics</translation>
    </message>
    <message>
        <source>线路统计: 尚未发送</source>
        <translation>Line statistics: nothing sent yet</translation>
    </message>
</context>
<context>
    <name>NestPanel</name>
    <message>
        <source>工位 %1: %2</source>
        <translation>Nest %1: %2</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>恢复原配置</source>
        <translation>Restore as found</translation>
    </message>
    <message>
        <source>把模块到达时的配置写回模块</source>
        <translation>Write back the configuration the module arrived with</translation>
    </message>
    <message>
        <source>等待模块</source>
        <translation>Waiting for a module</translation>
    </message>
    <message>
        <source>识别模块</source>
        <translation>Identify</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>备份原配置</source>
        <translation>Back up as found</translation>
    </message>
    <message>
        <source>写入配置</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>回读比较</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>读数检查</source>
        <translation>Reading checks</translation>
    </message>
    <message>
        <source>偏移校准</source>
        <translation>Offset trim</translation>
    </message>
    <message>
        <source>站地址与通讯参数</source>
        <translation>Address and line</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>证书</source>
        <translation>Certificate</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>ABORTED</translation>
    </message>
    <message>
        <source>未完成</source>
        <translation>INTERRUPTED</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>skipped</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>正在恢复原配置…</source>
        <translation>Restoring the as-found configuration…</translation>
    </message>
    <message>
        <source>进行中: %1</source>
        <translation>Running: %1</translation>
    </message>
    <message>
        <source>已恢复原配置</source>
        <translation>As-found configuration restored</translation>
    </message>
    <message>
        <source>恢复失败: %1</source>
        <translation>Restore failed: %1</translation>
    </message>
    <message>
        <source>断线</source>
        <translation>broken</translation>
    </message>
    <message>
        <source>请扫描序列号</source>
        <translation>Scan the serial</translation>
    </message>
    <message>
        <source>记录 %1</source>
        <translation>Record %1</translation>
    </message>
    <message>
        <source>失败步骤: %1; %2</source>
        <translation>Failed step: %1; %2</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>断线检查</source>
        <translation>Broken-sensor check</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>原偏移值</source>
        <translation>Offset as found</translation>
    </message>
    <message>
        <source>校准前平均值</source>
        <translation>Mean as found</translation>
    </message>
    <message>
        <source>新偏移值</source>
        <translation>Offset as left</translation>
    </message>
    <message>
        <source>校准后平均值</source>
        <translation>Mean as left</translation>
    </message>
    <message>
        <source>有回复</source>
        <translation>reply</translation>
    </message>
    <message>
        <source>异常回复 %1</source>
        <translation>exception %1</translation>
    </message>
    <message>
        <source>回复错误 (%1)</source>
        <translation>bad reply (%1)</translation>
    </message>
    <message>
        <source>无回复</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>通讯中断 (%1)</source>
        <translation>line lost (%1)</translation>
    </message>
    <message>
        <source>操作员已停止</source>
        <translation>stopped by the operator</translation>
    </message>
    <message>
        <source>通讯中断: %1</source>
        <translation>line lost: %1</translation>
    </message>
    <message>
        <source>记录库: %1</source>
        <translation>record store: %1</translation>
    </message>
    <message>
        <source>无法打开: %1</source>
        <translation>cannot open: %1</translation>
    </message>
    <message>
        <source>%0; 已确认: %1; 未确认: %2</source>
        <translation>%0; confirmed: %1; not confirmed: %2</translation>
    </message>
    <message>
        <source>站地址 %1, %2 %3</source>
        <translation>address %1 at %2 %3</translation>
    </message>
    <message>
        <source>模块在站地址 %1 应答, %2 %3</source>
        <translation>a unit answers at address %1, %2 %3</translation>
    </message>
    <message>
        <source>识别: %0</source>
        <translation>identification: %0</translation>
    </message>
    <message>
        <source>随机识别码: %0</source>
        <translation>identifier: %0</translation>
    </message>
    <message>
        <source>型号 %1, 固件 %2, 随机识别码 %3</source>
        <translation>model %1, firmware %2, identifier %3</translation>
    </message>
    <message>
        <source>型号 %1, 固件 %2, 随机识别码 %3: 配方的型号是 %4</source>
        <translation>model %1, firmware %2, identifier %3: the recipe is for model %4</translation>
    </message>
    <message>
        <source>序列号为空; 请重新扫描</source>
        <translation>an empty serial is no serial; scan again</translation>
    </message>
    <message>
        <source>序列号有 %1 个字符, 超过 %2; 请重新扫描</source>
        <translation>a serial of %1 characters is longer than %2; scan again</translation>
    </message>
    <message>
        <source>序列号含控制字符, 扫描有误; 请重新扫描</source>
        <translation>a serial with control characters is a misread; scan again</translation>
    </message>
    <message>
        <source>序列号 %1 属于随机识别码 %2 (记录 %3)</source>
        <translation>serial %1 belongs to identifier %2 (run %3)</translation>
    </message>
    <message>
        <source>随机识别码 %1 的序列号曾是 %2 (记录 %3)</source>
        <translation>identifier %1 was serial %2 (run %3)</translation>
    </message>
    <message>
        <source>操作员已确认: %0</source>
        <translation>confirmed by the operator: %0</translation>
    </message>
    <message>
        <source>标签不符: %0</source>
        <translation>mislabel: %0</translation>
    </message>
    <message>
        <source>无法开始记录</source>
        <translation>no record could be begun</translation>
    </message>
    <message>
        <source>序列号 %1, 第 %2 次</source>
        <translation>serial %1, attempt %2</translation>
    </message>
    <message>
        <source>序列号 %1, 第 %2 次, 复测记录 %3</source>
        <translation>serial %1, attempt %2, retest of run %3</translation>
    </message>
    <message>
        <source>读寄存器 %1: %0</source>
        <translation>read at register %1: %0</translation>
    </message>
    <message>
        <source>已备份原配置</source>
        <translation>configuration as found kept</translation>
    </message>
    <message>
        <source>%1 次写入已确认</source>
        <translation>%1 writes confirmed</translation>
    </message>
    <message>
        <source>%1: %0</source>
        <translation>%1: %0</translation>
    </message>
    <message>
        <source>回读寄存器 %1: %0</source>
        <translation>read back at register %1: %0</translation>
    </message>
    <message>
        <source>%1 写入 %2, 读回 %3</source>
        <translation>%1 wrote %2, reads %3</translation>
    </message>
    <message>
        <source>%1 通道%2 写入 %3, 读回 %4</source>
        <translation>%1 ch%2 wrote %3, reads %4</translation>
    </message>
    <message>
        <source>读回与写入一致</source>
        <translation>read back as written</translation>
    </message>
    <message>
        <source>无读数检查</source>
        <translation>no checks</translation>
    </message>
    <message>
        <source>温度: %0</source>
        <translation>temperatures: %0</translation>
    </message>
    <message>
        <source>通道%1 读数 %2 °C, 应为断线</source>
        <translation>ch%1 reads %2 °C, expected an open input</translation>
    </message>
    <message>
        <source>通道%1 断线</source>
        <translation>ch%1 broken sensor</translation>
    </message>
    <message>
        <source>通道%1 %2 °C 超出 %3..%4</source>
        <translation>ch%1 %2 °C outside %3..%4</translation>
    </message>
    <message>
        <source>%1 个通道在限值内</source>
        <comment>one</comment>
        <translation>%1 channel within its limits</translation>
    </message>
    <message>
        <source>%1 个通道在限值内</source>
        <translation>%1 channels within their limits</translation>
    </message>
    <message>
        <source>通道%1 偏移值: %0</source>
        <translation>ch%1 offset: %0</translation>
    </message>
    <message>
        <source>通道%1 读数: %0</source>
        <translation>ch%1 reading: %0</translation>
    </message>
    <message>
        <source>通道%1 断线, 无法校准</source>
        <translation>ch%1 broken sensor, nothing to trim against</translation>
    </message>
    <message>
        <source>无偏移校准</source>
        <translation>no trim</translation>
    </message>
    <message>
        <source>%1 个通道已校准</source>
        <comment>one</comment>
        <translation>%1 channel trimmed</translation>
    </message>
    <message>
        <source>%1 个通道已校准</source>
        <translation>%1 channels trimmed</translation>
    </message>
    <message>
        <source>通道%1 需要偏移 %2 °C, 超出模块范围</source>
        <translation>ch%1 would need an offset of %2 °C, beyond the module&apos;s</translation>
    </message>
    <message>
        <source>通道%1 写偏移值: %0</source>
        <translation>ch%1 offset write: %0</translation>
    </message>
    <message>
        <source>通道%1 回读偏移值: %0</source>
        <translation>ch%1 offset read back: %0</translation>
    </message>
    <message>
        <source>通道%1 偏移值写入 %2, 读回 %3</source>
        <translation>ch%1 offset wrote %2, reads %3</translation>
    </message>
    <message>
        <source>通道%1 校准后读数 %2 °C, 参考值 %3 ± %4</source>
        <translation>ch%1 reads %2 °C after the trim, reference %3 ± %4</translation>
    </message>
    <message>
        <source>站地址序列已用完: %1 超出 %2..%3</source>
        <translation>the address sequence has run out: %1 is beyond %2..%3</translation>
    </message>
    <message>
        <source>回读通讯参数: %0</source>
        <translation>line settings read back: %0</translation>
    </message>
    <message>
        <source>重启: %0</source>
        <translation>restart: %0</translation>
    </message>
    <message>
        <source>站地址 %2 上应答的是另一个随机识别码 %1</source>
        <translation>another identifier %1 answers at address %2</translation>
    </message>
    <message>
        <source>站地址 %1, %2 %3, 重启后 %4 ms 应答</source>
        <translation>address %1, %2 %3, answers %4 ms after its restart</translation>
    </message>
    <message>
        <source>重启后在站地址 %1, %2 %3 找不到模块</source>
        <translation>not found at address %1, %2 %3 after its restart</translation>
    </message>
    <message>
        <source>记录库出错: %1</source>
        <translation>the record store failed: %1</translation>
    </message>
    <message>
        <source>失败于: %1</source>
        <translation>failed at %1</translation>
    </message>
    <message>
        <source>另一个模块应答</source>
        <translation>another unit answers</translation>
    </message>
    <message>
        <source>已写回原配置</source>
        <translation>as-found configuration written back</translation>
    </message>
    <message>
        <source>%1: 已重新打开</source>
        <translation>%1: open again</translation>
    </message>
    <message>
        <source>%1: 无法打开: %2; 每秒重试</source>
        <translation>%1: cannot open: %2; trying again every second</translation>
    </message>
    <message>
        <source>随机识别码 %1 属于序列号 %2, 其上次记录 %3 结论为 %4: 是复测吗?</source>
        <translation>identifier %1 is serial %2&apos;s, whose last run %3 ended %4: its retest?</translation>
    </message>
    <message>
        <source>新模块, 不是记录 %2 的序列号 %1 (操作员确认)</source>
        <translation>a new unit, not serial %1 of run %2 (the operator&apos;s answer)</translation>
    </message>
    <message>
        <source>未执行</source>
        <translation>not run</translation>
    </message>
    <message>
        <source>新模块: 随机识别码 %1 与合格的序列号 %2 (记录 %3) 相同</source>
        <translation>a new unit: identifier %1 is also serial %2&apos;s, which passed (run %3)</translation>
    </message>
    <message>
        <source>序列号 %1 已拒绝, 未记入该序列号: %0</source>
        <translation>serial %1 refused, nothing filed under it: %0</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>已扫描 %1</source>
        <translation>Scanned %1</translation>
    </message>
    <message>
        <source>下一个扫描 → 工位 %1</source>
        <translation>Next scan → nest %1</translation>
    </message>
    <message>
        <source>等待轮到本工位扫描 (第 %1 位)</source>
        <translation>Waiting its turn to scan (number %1)</translation>
    </message>
    <message>
        <source>等待扫描</source>
        <translation>Waiting for its scan</translation>
    </message>
</context>
<context>
    <name>NetPort</name>
    <message>
        <source>无校验</source>
        <translation>no parity</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>odd parity</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>even parity</translation>
    </message>
    <message>
        <source>无法连接 (连接被拒绝)</source>
        <translation>cannot connect (connection refused)</translation>
    </message>
    <message>
        <source>无法连接 (找不到主机)</source>
        <translation>cannot connect (host not found)</translation>
    </message>
    <message>
        <source>连接被服务器关闭</source>
        <translation>connection closed by the server</translation>
    </message>
    <message>
        <source>串口服务器立即关闭了连接: 其端口可能正被其他客户端占用</source>
        <translation>the serial server closed the connection at once: its port may be in use by another client</translation>
    </message>
    <message>
        <source>无法连接 (超时)</source>
        <translation>cannot connect (timed out)</translation>
    </message>
    <message>
        <source>无法连接 (网络不可达)</source>
        <translation>cannot connect (network unreachable)</translation>
    </message>
    <message>
        <source>无法连接 (%1)</source>
        <translation>cannot connect (%1)</translation>
    </message>
    <message>
        <source>不是串口服务器地址</source>
        <translation>not a serial server address</translation>
    </message>
    <message>
        <source>服务器不支持串口控制 (RFC 2217)</source>
        <translation>the server has no serial port control (RFC 2217)</translation>
    </message>
    <message>
        <source>波特率 %1 -&gt; %2</source>
        <translation>baud rate %1 -&gt; %2</translation>
    </message>
    <message>
        <source>数据位 %1 -&gt; %2</source>
        <translation>data bits %1 -&gt; %2</translation>
    </message>
    <message>
        <source>校验 %1 -&gt; %2</source>
        <translation>parity %1 -&gt; %2</translation>
    </message>
    <message>
        <source>停止位 %1 -&gt; %2</source>
        <translation>stop bits %1 -&gt; %2</translation>
    </message>
    <message>
        <source>服务器不接受该串口设置 (%1)</source>
        <translation>the server refused the line settings (%1)</translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation>connection lost</translation>
    </message>
    <message>
        <source>无法连接 (服务器 %1 秒内未确认串口设置)</source>
        <translation>cannot connect (the server did not confirm the line settings within %1 s)</translation>
    </message>
    <message>
        <source>无法连接 (%1 秒内未连上)</source>
        <translation>cannot connect (no connection within %1 s)</translation>
    </message>
</context>
<context>
    <name>NetPortsDialog</name>
    <message>
        <source>网络串口</source>
        <translation>Network ports</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>地址无效: %1</source>
        <translation>Invalid address: %1</translation>
    </message>
    <message>
        <source>%1 已是 COM%2</source>
        <translation>%1 is already COM%2</translation>
    </message>
    <message>
        <source>没有空闲的端口号 (COM1~COM%1 都已使用)</source>
        <translation>No free port number (COM1~COM%1 are all taken)</translation>
    </message>
    <message>
        <source>请先选择一个端口</source>
        <translation>Select a port first</translation>
    </message>
    <message>
        <source>请输入串口服务器或 Modbus TCP 网关的地址: rfc2217://主机:端口, tcp://主机:端口 或 modbus-tcp://主机:端口</source>
        <translation>Enter a serial server&apos;s or a Modbus TCP gateway&apos;s address: rfc2217://HOST:PORT, tcp://HOST:PORT or modbus-tcp://HOST:PORT</translation>
    </message>
    <message>
        <source>rfc2217://、tcp:// 或 modbus-tcp://主机:端口</source>
        <translation>rfc2217://, tcp:// or modbus-tcp://HOST:PORT</translation>
    </message>
</context>
<context>
    <name>NetworkSio</name>
    <message>
        <source>无法打开</source>
        <translation>cannot open</translation>
    </message>
    <message>
        <source>地址无效 (%1)</source>
        <translation>invalid address (%1)</translation>
    </message>
</context>
<context>
    <name>NumberEntry</name>
    <message>
        <source>请输入有效数值<byte value="xd"/>
</source>
        <translation>Enter a valid number<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>, 步长%1)</source>
        <translation>, step %1)</translation>
    </message>
</context>
<context>
    <name>ParamCommands</name>
    <message>
        <source>请先选择通道</source>
        <translation>Select a channel first</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>异常响应: 异常码 </source>
        <translation>Exception reply: code </translation>
    </message>
    <message>
        <source>请先选择类型<byte value="xd"/>
</source>
        <translation>Select a type first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Select a value first<byte value="xd"/>
</translation>
    </message>
</context>
<context>
    <name>ParamHandlers</name>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
</context>
<context>
    <name>PortMap</name>
    <message>
        <source> (串口服务器, RFC 2217)</source>
        <translation> (serial server, RFC 2217)</translation>
    </message>
    <message>
        <source> (串口服务器, 原始 TCP)</source>
        <translation> (serial server, raw TCP)</translation>
    </message>
    <message>
        <source> (Modbus TCP 网关)</source>
        <translation> (Modbus TCP gateway)</translation>
    </message>
    <message>
        <source> (地址无效)</source>
        <translation> (invalid address)</translation>
    </message>
</context>
<context>
    <name>RecordsTab</name>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>工位名</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>失败步骤</source>
        <translation>Failed step</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Nest</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>打开证书</source>
        <translation>Open certificate</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出 JSON…</source>
        <translation>Export JSON…</translation>
    </message>
    <message>
        <source>记录库无法打开: %1</source>
        <translation>The record store cannot be opened: %1</translation>
    </message>
    <message>
        <source>记录库无法使用: %1</source>
        <translation>The record store cannot be used: %1</translation>
    </message>
    <message>
        <source>%1 条记录 (%2)</source>
        <translation>%1 runs (%2)</translation>
    </message>
    <message>
        <source>%1 条记录, 已列出 %2 (%3)</source>
        <translation>%1 runs, %2 listed (%3)</translation>
    </message>
    <message>
        <source>每小时合格/不合格</source>
        <translation>PASS/FAIL per hour</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>请先选择一条记录</source>
        <translation>Select a run first</translation>
    </message>
    <message>
        <source>无法创建目录 %1</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>证书无法写入: %1</source>
        <translation>The certificate cannot be written: %1</translation>
    </message>
    <message>
        <source>证书: %1</source>
        <translation>Certificate: %1</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>导出 JSON</source>
        <translation>Export JSON</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON files (*.json)</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>已导出 %1 条记录到 %2</source>
        <translation>%1 runs exported to %2</translation>
    </message>
    <message>
        <source>记录号</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>工作站</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>调试证书</source>
        <translation>Commissioning certificate</translation>
    </message>
    <message>
        <source>12通道温度模块</source>
        <translation>12-channel temperature module</translation>
    </message>
    <message>
        <source>失败步骤: %1</source>
        <translation>Failed step: %1</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>固件</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>随机识别码</source>
        <translation>Identifier</translation>
    </message>
    <message>
        <source>%1 (第 %2 次%3)</source>
        <translation>%1 (attempt %2%3)</translation>
    </message>
    <message>
        <source>, 复测记录 %1</source>
        <translation>, retest of run %1</translation>
    </message>
    <message>
        <source>%1, 工位 %2</source>
        <translation>%1, nest %2</translation>
    </message>
    <message>
        <source>配方</source>
        <translation>Recipe</translation>
    </message>
    <message>
        <source>配方 SHA-256</source>
        <translation>Recipe SHA-256</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tool</translation>
    </message>
    <message>
        <source>参考仪器</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>%1, 编号 %2, 校准有效期至 %3</source>
        <translation>%1, serial %2, calibration due %3</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Ch</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>校准前</source>
        <translation>As found</translation>
    </message>
    <message>
        <source>校准后</source>
        <translation>As left</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limits</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>#</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>断线</source>
        <translation>broken</translation>
    </message>
    <message>
        <source>记录 SHA-256: %1</source>
        <translation>Record SHA-256: %1</translation>
    </message>
    <message>
        <source>二维码: %1</source>
        <translation>QR: %1</translation>
    </message>
    <message>
        <source>证书 %1</source>
        <translation>Certificate %1</translation>
    </message>
    <message>
        <source>证书已写入, 但没有可打开 PDF 的程序: %1</source>
        <translation>Certificate written, but no program here opens PDF files: %1</translation>
    </message>
    <message>
        <source>没有可打开 PDF 文件的程序。证书已写入:
%1</source>
        <translation>No program here opens PDF files. The certificate was written to:
%1</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open its folder</translation>
    </message>
    <message>
        <source>文件夹无法打开: %1</source>
        <translation>The folder cannot be opened: %1</translation>
    </message>
</context>
<context>
    <name>ReplyWatch</name>
    <message>
        <source>应答无效</source>
        <translation>Invalid reply</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
</context>
<context>
    <name>SimulatedPort</name>
    <message>
        <source>模拟模块</source>
        <translation>simulated module</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>产线工位</source>
        <translation>the production station</translation>
    </message>
    <message>
        <source>选择配方…</source>
        <translation>Choose recipe…</translation>
    </message>
    <message>
        <source>(未选择)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>配方:</source>
        <translation>Recipe:</translation>
    </message>
    <message>
        <source>SHA-256:</source>
        <translation>SHA-256:</translation>
    </message>
    <message>
        <source>内容:</source>
        <translation>Contents:</translation>
    </message>
    <message>
        <source>操作员:</source>
        <translation>Operator:</translation>
    </message>
    <message>
        <source>工位名称:</source>
        <translation>Station name:</translation>
    </message>
    <message>
        <source>记录中的工位名称; 空: 主机名</source>
        <translation>The station&apos;s name in the records; empty: the host name</translation>
    </message>
    <message>
        <source>工位名称无效</source>
        <translation>The station name is not valid</translation>
    </message>
    <message>
        <source>工位 %1: %2

是: 复测 (沿用该序列号); 否: 新模块 (新序列号)</source>
        <translation>Nest %1: %2

Yes: its retest (the same serial); No: a new unit (a new serial)</translation>
    </message>
    <message>
        <source>正在连接记录库…</source>
        <translation>Connecting to the record store…</translation>
    </message>
    <message>
        <source>参考仪表已过校准期, 不能开始: %1</source>
        <translation>The reference instrument is past its calibration, nothing starts: %1</translation>
    </message>
    <message>
        <source>SQLite 文件或 postgresql://用户@主机:端口/数据库; 空: 默认文件</source>
        <translation>A SQLite file or postgresql://USER@HOST:PORT/DB; empty: the default file</translation>
    </message>
    <message>
        <source>记录位置:</source>
        <translation>Records:</translation>
    </message>
    <message>
        <source>序列号:</source>
        <translation>Serial:</translation>
    </message>
    <message>
        <source>扫描条码或输入后按回车</source>
        <translation>Scan the barcode, or type it and press Enter</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Nests</translation>
    </message>
    <message>
        <source>选择配方</source>
        <translation>Choose a recipe</translation>
    </message>
    <message>
        <source>配方 (*.json);;所有文件 (*)</source>
        <translation>Recipes (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>配方无效: %1: %2</source>
        <translation>Recipe refused: %1: %2</translation>
    </message>
    <message>
        <source>配方已载入: %1</source>
        <translation>Recipe loaded: %1</translation>
    </message>
    <message>
        <source>工位运行中</source>
        <translation>The station is running</translation>
    </message>
    <message>
        <source>%1: 没有这个串口</source>
        <translation>%1: no such port</translation>
    </message>
    <message>
        <source>请先选择配方</source>
        <translation>Choose a recipe first</translation>
    </message>
    <message>
        <source>请输入操作员</source>
        <translation>Enter the operator</translation>
    </message>
    <message>
        <source>配方文件已改变, 请重新选择</source>
        <translation>The recipe file has changed; choose it again</translation>
    </message>
    <message>
        <source>配方的工位无法使用: %1</source>
        <translation>A nest of the recipe cannot be used: %1</translation>
    </message>
    <message>
        <source>记录库无法使用: %1</source>
        <translation>The record store cannot be used: %1</translation>
    </message>
    <message>
        <source>工位已开始</source>
        <translation>Station started</translation>
    </message>
    <message>
        <source>工位已开始; 上次未完成的记录已标为 INTERRUPTED: %1</source>
        <translation>Station started; runs left unfinished were marked INTERRUPTED: %1</translation>
    </message>
    <message>
        <source>序列号为空, 未采用</source>
        <translation>Empty serial, not taken</translation>
    </message>
    <message>
        <source>序列号 %1 在本批次中已使用, 未采用</source>
        <translation>Serial %1 is already used in this batch, not taken</translation>
    </message>
    <message>
        <source>序列号 %1 → 工位 %2</source>
        <translation>Serial %1 → nest %2</translation>
    </message>
    <message>
        <source>序列号 %1 等待模块</source>
        <translation>Serial %1 waits for a module</translation>
    </message>
    <message>
        <source>工位 %1: 序列号与模块不符:
%2

仍按此序列号继续吗?</source>
        <translation>Nest %1: serial and module disagree:
%2

Go on with this serial?</translation>
    </message>
    <message>
        <source>工位 %1: 已恢复原配置</source>
        <translation>Nest %1: as-found configuration restored</translation>
    </message>
    <message>
        <source>工位 %1: 恢复失败</source>
        <translation>Nest %1: restore failed</translation>
    </message>
    <message>
        <source>工位已停止</source>
        <translation>Station stopped</translation>
    </message>
    <message>
        <source>今日: %1 台   合格 %2   不合格 %3   一次合格率 %4</source>
        <translation>Today: %1 units   PASS %2   FAIL %3   first-pass yield %4</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>工位 %1: 证书无法写入: %2</source>
        <translation>Nest %1: the certificate cannot be written: %2</translation>
    </message>
    <message>
        <source>工位 %1: 证书 %2</source>
        <translation>Nest %1: certificate %2</translation>
    </message>
    <message>
        <source>工位数: %1</source>
        <translation>nests: %1</translation>
    </message>
    <message>
        <source>扫描查找模块</source>
        <translation>units found by a scan</translation>
    </message>
    <message>
        <source>模块为出厂通讯参数</source>
        <translation>units at the factory line</translation>
    </message>
    <message>
        <source>模板写入: %1</source>
        <translation>template writes: %1</translation>
    </message>
    <message>
        <source>站地址 %1</source>
        <translation>address %1</translation>
    </message>
    <message>
        <source>站地址从 %1 起, 步长 %2</source>
        <translation>addresses from %1 step %2</translation>
    </message>
    <message>
        <source>完成后通讯参数 %1 %2</source>
        <translation>left at %1 %2</translation>
    </message>
    <message>
        <source>读数检查: %1</source>
        <translation>reading checks: %1</translation>
    </message>
    <message>
        <source>偏移校准: %1</source>
        <translation>trims: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>工位 %1 无法使用: %2 连接不上: %3</source>
        <translation>Nest %1 cannot be used: %2 cannot be reached: %3</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>等待工位 %1 取出模块</source>
        <translation>
            <numerusform>waiting for the module to be taken out of nest %1</numerusform>
            <numerusform>waiting for the modules to be taken out of nests %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>等待工位 %1 结束通讯</source>
        <translation>
            <numerusform>waiting for nest %1 to end its exchange</numerusform>
            <numerusform>waiting for nests %1 to end their exchanges</numerusform>
        </translation>
    </message>
    <message>
        <source>正在停止: %1 (已停止 %2/%3 个工位)</source>
        <translation>Stopping: %1 (%2/%3 nests stopped)</translation>
    </message>
    <message>
        <source>; </source>
        <translation>; </translation>
    </message>
    <message>
        <source>下一个扫描 → 工位 %1</source>
        <translation>Next scan → nest %1</translation>
    </message>
    <message>
        <source>下一个扫描 → 下一个到达的模块</source>
        <translation>Next scan → the next module to arrive</translation>
    </message>
</context>
<context>
    <name>TrendChart</name>
    <message>
        <source>时间 (秒)</source>
        <translation>Time (s)</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>°C</translation>
    </message>
    <message>
        <source>时间 (秒, 自 %1 起)</source>
        <translation>Time (s, from %1)</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>ZK73K/P 调试软件</source>
        <translation>ZK73K/P Configuration Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC does not support 1.5 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the device to configure, 0 to broadcast</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>传感器与模拟量共用通道选择</source>
        <translation>Channel of both the sensor and the analog values</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comm</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s of the module powering up: resets baud rate, parity, stop bits and station address to 9600, 8 N 1, address 1</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>设置范围为(-12.8~12.7)</source>
        <translation>Range (-12.8~12.7)</translation>
    </message>
    <message>
        <source>传感器类型设置</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>电阻值</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>K值设置</source>
        <translation>K value</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>PC端不支持43000</source>
        <translation>The PC does not support 43000</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>ZK73P无此功能</source>
        <translation>Not on the ZK73P</translation>
    </message>
    <message>
        <source>B值设置</source>
        <translation>B value</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID, may repeat</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>通道使能</source>
        <translation>Channel enable</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>channel state</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>开启</source>
        <comment>channel state</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>全部通道…</source>
        <translation>All channels…</translation>
    </message>
    <message>
        <source>ZK73K/P 热电偶型 调试软件 </source>
        <translation>ZK73K/P Thermocouple Configuration Tool </translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
</source>
        <translation>This tool does not support 43000 baud<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>串口已移除 COM%1</source>
        <translation>Port removed: COM%1</translation>
    </message>
    <message>
        <source>发现串口 COM%1</source>
        <translation>Port found: COM%1</translation>
    </message>
    <message>
        <source>COM%1: PC端不支持%2波特率</source>
        <translation>COM%1: the PC does not support %2 baud</translation>
    </message>
    <message>
        <source>权限不足</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>设备忙</source>
        <translation>device busy</translation>
    </message>
    <message>
        <source>串口参数设置失败</source>
        <translation>line settings refused</translation>
    </message>
    <message>
        <source>COM%1: 无法打开</source>
        <translation>COM%1: cannot open</translation>
    </message>
    <message>
        <source>COM%1: 无法打开 (%2)</source>
        <translation>COM%1: cannot open (%2)</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>Port disconnected</translation>
    </message>
    <message>
        <source>发送: <byte value="xd"/>
</source>
        <translation>Sent: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Port not open!</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
</source>
        <translation>Received: <byte value="xd"/>
</translation>
    </message>
    <message>
        <source>PC端不支持该设置, 重启模块后将无法通讯, 仍要设置吗?</source>
        <translation>The PC cannot use this setting: after its restart the module will be out of reach. Set it all the same?</translation>
    </message>
    <message>
        <source>网络串口…</source>
        <translation>Network ports…</translation>
    </message>
    <message>
        <source>产线工位…</source>
        <translation>Production station…</translation>
    </message>
    <message>
        <source>产线工位自己打开各工位的串口, 需要先关闭本窗口的串口。现在关闭吗?</source>
        <translation>The production station opens its nests&apos; ports itself; this window&apos;s port must be closed first. Close it now?</translation>
    </message>
    <message>
        <source>总线巡检…</source>
        <translation>Bus census…</translation>
    </message>
    <message>
        <source>总线监听</source>
        <translation>Bus monitor</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>ZK73K/P 温度变送模块调试软件 Tarnwick V1.0</source>
        <translation>ZK73K/P Temperature Module Configuration Tool Tarnwick V1.0</translation>
    </message>
</context>
</TS>
