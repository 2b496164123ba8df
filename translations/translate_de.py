#!/usr/bin/env python3
"""Fills translations/tilewright_de.ts from the table below.

Run lupdate first when texts change (see translations/README.md); texts
missing here stay unfinished and show in English.
"""
import os
import sys
import xml.etree.ElementTree as ET

# Button and label texts keep to the room the page gives them (the ui test
# Translation.EveryVisibleTextIsTranslated measures them): shorter words
# where the English is short.
GERMAN = {
    "Crop to fill": "Zuschneiden", "Fit inside": "Ganz einpassen", "Stretch": "Strecken",
    "Choose Picture...": "Bild wählen...", "Choose Picture": "Bild wählen",
    "Keep Current Pictures": "Bisherige Bilder behalten",
    "Home Screen Preview": "Vorschau des Startbildschirms",
    "The home screen as it will look": "Der Startbildschirm, wie er aussehen wird",
    "Picture to replace": "Zu ersetzendes Bild", "How the picture is fitted": "Wie das Bild eingepasst wird",
    "Pictures (*.png *.jpg *.jpeg)": "Bilder (*.png *.jpg *.jpeg)",
    "unknown time": "unbekannte Zeit", "%1. %2\n%3, files: %4": "%1. %2\n%3, Dateien: %4",
    "Undo History:": "Verlauf zum Zurücknehmen:", "Undo To Selected": "Bis zum Gewählten zurücknehmen",
    "Redo To Selected": "Bis zum Gewählten wiederholen",
    "before": "vorher", "after": "nachher", " (undone)": " (zurückgenommen)",
    "%1. %2%3\n%4\n%5": "%1. %2%3\n%4\n%5",
    "White": "Weiß", "Black": "Schwarz", "Red": "Rot", "Green": "Grün", "Blue": "Blau",
    "Yellow": "Gelb", "Cyan": "Cyan", "Fuschia": "Fuchsie",
    "ok": "ok", "ok: store every page and close": "ok: alle Seiten speichern und schließen",
    "Discard your changes?": "Ihre Änderungen verwerfen?",
    "My Device": "Mein Gerät", "Files on the device": "Dateien auf dem Gerät",
    "Tabs": "Registerkarten", "Themes": "Designs", "Theme preview": "Designvorschau",
    "Preview not shown: the picture is %1 x %2 pixels, more than 16 megapixels.":
        "Keine Vorschau: das Bild hat %1 x %2 Pixel, mehr als 16 Megapixel.",
    "Program icon": "Programmsymbol", "Credits": "Danksagungen",
    "Choose the left softkey command": "Befehl der linken Softkey wählen",
    "Choose the right softkey command": "Befehl der rechten Softkey wählen",
    "Choose the custom image": "Eigenes Bild wählen", "Font preview": "Schriftvorschau",
    "Colour sample": "Farbmuster", "Cancelling...": "Wird abgebrochen ...",
    "Unable to find Velmora 2D settings file.\nIs Velmora 2D installed?\nExiting...":
        "Die Einstellungsdatei von Velmora 2D wurde nicht gefunden.\nIst Velmora 2D installiert?\nDas Programm wird beendet ...",
    "ERROR numcol != 3, 4, or 5": "FEHLER: Spaltenzahl ist nicht 3, 4 oder 5",
    "ERROR numrow != 3, 6, or 9": "FEHLER: Zeilenzahl ist nicht 3, 6 oder 9",
    "Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected theme.\nUnable to apply":
        "Im gewählten Design fehlt CorvaneHomeSettings.xml oder eine hh_*-Datei.\nEs kann nicht angewendet werden.",
    "Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.\nAborting import.":
        "Im gewählten Archiv fehlt CorvaneHomeSettings.xml oder eine hh_*-Datei.\nDer Import wird abgebrochen.",
    "Backup Settings?": "Einstellungen sichern?", "Restore Settings?": "Einstellungen wiederherstellen?",
    "This will backup you Velmora 2D xml settings and delete any previous backups.\nWould you like to continue?":
        "Die XML-Einstellungen von Velmora 2D werden gesichert, frühere Sicherungen gelöscht.\nMöchten Sie fortfahren?",
    "This will restore all Velmora 2D xml settings from your backup copy.\nWould you like to continue?":
        "Alle XML-Einstellungen von Velmora 2D werden aus der Sicherung wiederhergestellt.\nMöchten Sie fortfahren?",
    "This will backup you Velmora 2D theme files and delete any previous backups.\nWould you like to continue?":
        "Die Designdateien von Velmora 2D werden gesichert, frühere Sicherungen gelöscht.\nMöchten Sie fortfahren?",
    "This will restore all Velmora 2D theme files from your backup copy.\nWould you like to continue?":
        "Alle Designdateien von Velmora 2D werden aus der Sicherung wiederhergestellt.\nMöchten Sie fortfahren?",
    "To remove a file from the themes directory you must delete it.\nAre you sure you want to delete this theme file?":
        "Eine Datei im Designordner wird beim Entfernen gelöscht.\nMöchten Sie diese Designdatei wirklich löschen?",
    "Are you sure that you would like to remove this theme from your list?":
        "Möchten Sie dieses Design wirklich aus der Liste entfernen?",
    "Would you like to delete the theme file?": "Möchten Sie die Designdatei löschen?",
    "Cancel": "Abbrechen", "Move Up": "Nach oben", "Move Down": "Nach unten",
    "Number Of Columns:": "Anzahl der Spalten:", "Number of Rows:": "Anzahl der Zeilen:",
    "Three": "Drei", "Four": "Vier", "Five": "Fünf", "Six": "Sechs", "Nine": "Neun",
    "Backup VLR Settings": "VLR-Einstellungen sichern", "Restore VLR Settings": "VLR-Einstellungen wiederherstellen",
    "Backup VLR Theme": "VLR-Design sichern", "Restore VLR Theme": "VLR-Design wiederherstellen",
    "Apply Theme": "Anwenden", "Add": "Hinzufügen", "Remove": "Entfernen",
    "Enable Analog Clock": "Analoguhr anzeigen", "Enable Digital Clock": "Digitaluhr anzeigen",
    "Enable Missed Calls": "Verpasste Anrufe anzeigen", "Enable Calendar": "Kalender anzeigen",
    "Enable Alarm Status": "Weckerstatus anzeigen", "Enable Line 1": "Zeile 1 anzeigen",
    "Enable Line 2": "Zeile 2 anzeigen", "Enable Line 3": "Zeile 3 anzeigen",
    "Tilewright by its developers": "Tilewright von den Entwicklern", "Version": "Version",
    "Thanks to the forum's helpers:": "Dank an die Helfer im Forum:",
    "testers, artists, coders, writers": "Tester, Künstler, Entwickler, Autoren",
    "*** Thanks to all the donators ***": "*** Dank an alle Spender ***",
    "Left Softkey Name": "Name der linken Softkey", "Left Softkey Command": "Befehl der linken Softkey",
    "Right Softkey Name": "Name der rechten Softkey", "Right Softkey Command": "Befehl der rechten Softkey",
    "Set Defaults": "Standardwerte", "Custom Name": "Eigener Name", "Custom Image": "Eigenes Bild",
    "Hide Network Name": "Netzname ausblenden", "Font Purpose": "Verwendung", "Font Face": "Schriftart",
    "Font Size": "Schriftgröße", "Bold": "Fett", "Italic": "Kursiv", "Font Color": "Schriftfarbe",
    "Text Alignment": "Ausrichtung", "Use The Default Font Settings": "Standardschrift verwenden",
    "Set All Fonts To Their Default State": "Alle Schriften zurücksetzen",
    "Basic Colors": "Grundfarben", "Restore": "Wiederherstellen", "Restore Settings": "Einstellungen wiederherstellen",
    "Launcher": "Starter", "Launcher Tab Settings": "Einstellungen der Starter-Karte",
    "Tab Settings": "Einstellungen der Registerkarten", "Theme Settings": "Designeinstellungen",
    "Home XML": "Start XML", "Home Tab XML Settings": "XML-Einstellungen der Startkarte",
    "About": "Info", "About VLRC": "Über VLRC", "Softkeys": "Softkeys", "Softkey Settings": "Softkey-Einstellungen",
    "Home Reg": "Start Reg", "Home Tab Registry Settings": "Registry-Einstellungen der Startkarte",
    "Choose a file": "Datei wählen", "Coose a color": "Farbe wählen", "Fonts": "Schriften",
    "Velmora 2D Font Settings": "Schrifteinstellungen von Velmora 2D", "Apply": "Übernehmen", "OK": "OK",
    "Configures the tabbed home screen of a Windows Mobile 6 phone.":
        "Richtet den Startbildschirm mit Registerkarten eines Windows-Mobile-6-Telefons ein.",
    "The device image to work on (DIR/files and DIR/registry.reg); default $XDG_DATA_HOME/tilewright/device, created as a demo device when missing.":
        "Das Geräteabbild (DIR/files und DIR/registry.reg); Standard $XDG_DATA_HOME/tilewright/device, wird als Demogerät angelegt, wenn es fehlt.",
    "Milliseconds to wait after the home screen is switched off (default 5000).":
        "Wartezeit in Millisekunden, nachdem der Startbildschirm abgeschaltet wurde (Standard 5000).",
    "Write a PNG of every page into DIR and exit.": "Jede Seite als PNG in DIR schreiben und beenden.",
    "Save Current As Theme": "Aktuelles als Design speichern",
    "Name of the new theme:": "Name des neuen Designs:",
    "Add From Computer...": "Vom Computer hinzufügen ...",
    "Add From Computer": "Vom Computer hinzufügen",
    "Theme archives (*.vlrct *.zip);;All files (*)": "Designarchive (*.vlrct *.zip);;Alle Dateien (*)",
    "The selected archive cannot be applied as a theme.\nAborting import.":
        "Das gewählte Archiv kann nicht als Design angewendet werden.\nDer Import wird abgebrochen.",
    "These files were left out of the theme:": "Diese Dateien wurden nicht in das Design aufgenommen:",
    "These entries of the theme were left out because an apply does not write them:":
        "Diese Einträge des Designs wurden ausgelassen, weil ein Anwenden sie nicht schreibt:",
    "preview": "Vorschau", "Undo VLR Changes": "VLR-Änderungen zurücknehmen",
    "Export Changes For The Phone...": "Für das Telefon exportieren ...",
    "Export Changes For The Phone": "Änderungen für das Telefon exportieren",
    "Export Changes As A Cabinet...": "Als CAB-Datei exportieren ...",
    "Export Changes As A Cabinet": "Änderungen als CAB-Datei exportieren",
    "Cabinets for the phone (*.cab)": "Installationsdateien für das Telefon (*.cab)",
    "Left": "Links", "Center": "Zentriert", "Right": "Rechts", "<Default>": "<Standard>",
    "Displays version information.": "Zeigt die Versionsinformationen an.",
    "A theme archive (.vlrct) to add to the list, as Add From Computer does.":
        "Ein Designarchiv (.vlrct), das wie mit \u201eVom Computer hinzufügen\u201c in die Liste kommt.",
    "Pages": "Seiten",
    # The same in every language.
    "...": "...", "0,0,0": "0,0,0",
}

def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "tilewright_de.ts")
    tree = ET.parse(path)
    for message in tree.getroot().iter("message"):
        source = message.find("source").text or ""
        translation = message.find("translation")
        if source in GERMAN:
            translation.text = GERMAN[source]
            translation.attrib.pop("type", None)
    tree.write(path, encoding="utf-8", xml_declaration=True)

if __name__ == "__main__":
    main()
