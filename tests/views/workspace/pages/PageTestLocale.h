#pragma once

#include <QLocale>

namespace parvel::pagetest {

// Switches Qt's default locale for as long as it lives, then puts back the one before.
class LocaleScope {
public:
    LocaleScope(QLocale::Language language, QLocale::Territory territory)
        : m_saved(QLocale())
    {
        QLocale::setDefault(QLocale(language, territory));
    }
    ~LocaleScope() { QLocale::setDefault(m_saved); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    QLocale m_saved;
};

} // namespace parvel::pagetest
