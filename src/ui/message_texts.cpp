// The fixed texts that the model code shows through the services, listed for
// the translation tools; QtServices looks each one up as it is shown.

#include <QtGlobal>

namespace {

// QT_TRANSLATE_NOOP only marks each string for extraction under the "Messages" context and yields
// it unchanged, so nothing is translated here and nothing reads the array, hence [[maybe_unused]].
// The translation is found by context and source text. Each entry must therefore match the model
// code's string character for character, line breaks included. A text changed on one side only
// stays untranslated.
[[maybe_unused]] const char* const kMessageTexts[] = {
    QT_TRANSLATE_NOOP("Messages",
                      "Unable to find Velmora 2D settings file.\nIs Velmora 2D installed?\nExiting..."),
    QT_TRANSLATE_NOOP("Messages", "ERROR numcol != 3, 4, or 5"),
    QT_TRANSLATE_NOOP("Messages", "ERROR numrow != 3, 6, or 9"),
    QT_TRANSLATE_NOOP(
        "Messages",
        "Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected theme.\nUnable to apply"),
    QT_TRANSLATE_NOOP(
        "Messages",
        "Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.\nAborting import."),
    QT_TRANSLATE_NOOP("Messages", "Backup Settings?"),
    QT_TRANSLATE_NOOP("Messages", "Restore Settings?"),
    QT_TRANSLATE_NOOP("Messages",
                      "This will backup you Velmora 2D xml settings and delete any previous backups.\n"
                      "Would you like to continue?"),
    QT_TRANSLATE_NOOP("Messages",
                      "This will restore all Velmora 2D xml settings from your backup copy.\n"
                      "Would you like to continue?"),
    QT_TRANSLATE_NOOP("Messages",
                      "This will backup you Velmora 2D theme files and delete any previous backups.\n"
                      "Would you like to continue?"),
    QT_TRANSLATE_NOOP("Messages",
                      "This will restore all Velmora 2D theme files from your backup copy.\n"
                      "Would you like to continue?"),
    QT_TRANSLATE_NOOP("Messages",
                      "To remove a file from the themes directory you must delete it.\n"
                      "Are you sure you want to delete this theme file?"),
    QT_TRANSLATE_NOOP("Messages", "Are you sure that you would like to remove this theme from your list?"),
    QT_TRANSLATE_NOOP("Messages", "Would you like to delete the theme file?"),
    QT_TRANSLATE_NOOP("Messages", "The selected archive cannot be applied as a theme.\nAborting import."),
    QT_TRANSLATE_NOOP("Messages", "These files were left out of the theme:"),
    QT_TRANSLATE_NOOP("Messages",
                      "These entries of the theme were left out because an apply does not write them:"),
};

}  // namespace
