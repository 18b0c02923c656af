<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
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
        <source>rfc2217://192.0.2.7:2217 或 tcp://主机:端口</source>
        <translation>rfc2217://192.0.2.7:2217 or tcp://host:port</translation>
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
        <source>请输入串口服务器的地址: rfc2217://主机:端口 或 tcp://主机:端口</source>
        <translation>Enter a serial server address: rfc2217://host:port or tcp://host:port</translation>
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
</context>
<context>
    <name>NetworkSio</name>
    <message>
        <source>无法打开</source>
        <translation>cannot open</translation>
    </message>
    <message>
        <source>Modbus TCP 网关不能当串口使用</source>
        <translation>a Modbus TCP gateway is no serial port</translation>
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
    <name>QSerialPortSio</name>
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
</context>
<context>
    <name>SimulatedPort</name>
    <message>
        <source>模拟模块</source>
        <translation>simulated module</translation>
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
        <source>应答无效</source>
        <translation>Invalid reply</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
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
    <message>
        <source>网络串口…</source>
        <translation>Network ports…</translation>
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
