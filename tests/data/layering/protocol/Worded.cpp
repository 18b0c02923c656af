// A protocol source that words what it reads: the check names each such line, and not this
// comment's "未知异常" or tr("quoted").
#include <QCoreApplication>

QString unit() { return QStringLiteral("℃"); }
QString name() { return QString::fromUtf8("非法功能"); }
QString shown() { return QCoreApplication::translate("Ctx", "ascii"); }
QString marked() { return QString::fromLatin1(QT_TRANSLATE_NOOP("Ctx", "marked")); }
QString code() { return QStringLiteral("illegal function"); } // a value: "非法功能" in ui/
int translated() { return retranslate(1); }
