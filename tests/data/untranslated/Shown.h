/*
 * Feeds one setter Chinese text with and without tr(), then plain ASCII.
 */
#pragma once

#include <QObject>

// 注释里的中文不是界面文字.
class Shown : public QObject {
    Q_OBJECT

public:
    void show()
    {
        setObjectName(tr("已翻译"));
        setObjectName(tr("未翻译"));
        setObjectName(QStringLiteral("没有 tr"));
        // Overwrites the earlier names, so this one remains.
        setObjectName(QStringLiteral("ascii only"));
    }
};
