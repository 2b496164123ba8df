<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de">
<context>
    <name>CColorChooserPage</name>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Cyan</translation>
    </message>
    <message>
        <source>Fuschia</source>
        <translation>Fuchsie</translation>
    </message>
</context>
<context>
    <name>CConfigSheet</name>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>ok: store every page and close</source>
        <translation>ok: alle Seiten speichern und schließen</translation>
    </message>
    <message>
        <source>Discard your changes?</source>
        <translation>Ihre Änderungen verwerfen?</translation>
    </message>
    <message>
        <source>Close without ok?</source>
        <translation>Ohne ok schließen?</translation>
    </message>
    <message>
        <source>Not saved yet, lost on closing: %1.</source>
        <translation>Noch nicht gespeichert, geht beim Schließen verloren: %1.</translation>
    </message>
    <message>
        <source>Applied, but kept only by ok, lost on closing: %1.</source>
        <translation>Übernommen, aber erst mit ok behalten, geht beim Schließen verloren: %1.</translation>
    </message>
    <message>
        <source>Already written by Apply, kept: %1.</source>
        <translation>Durch Übernehmen bereits geschrieben, bleibt: %1.</translation>
    </message>
    <message>
        <source>pictures chosen in the preview</source>
        <translation>in der Vorschau gewählte Bilder</translation>
    </message>
    <message>
        <source>the settings file</source>
        <translation>die Einstellungsdatei</translation>
    </message>
    <message>
        <source>preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
</context>
<context>
    <name>CFileChooserPage</name>
    <message>
        <source>My Device</source>
        <translation>Mein Gerät</translation>
    </message>
</context>
<context>
    <name>CHomePreviewWindow</name>
    <message>
        <source>Crop to fill</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Fit inside</source>
        <translation>Ganz einpassen</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Strecken</translation>
    </message>
    <message>
        <source>Choose Picture...</source>
        <translation>Bild wählen...</translation>
    </message>
    <message>
        <source>Keep Current Pictures</source>
        <translation>Bisherige Bilder behalten</translation>
    </message>
    <message>
        <source>Choose Picture</source>
        <translation>Bild wählen</translation>
    </message>
    <message>
        <source>Pictures (*.png *.jpg *.jpeg)</source>
        <translation>Bilder (*.png *.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>Home Screen Preview</source>
        <translation>Vorschau des Startbildschirms</translation>
    </message>
    <message>
        <source>The home screen as it will look</source>
        <translation>Der Startbildschirm, wie er aussehen wird</translation>
    </message>
    <message>
        <source>Picture to replace</source>
        <translation>Zu ersetzendes Bild</translation>
    </message>
    <message>
        <source>How the picture is fitted</source>
        <translation>Wie das Bild eingepasst wird</translation>
    </message>
</context>
<context>
    <name>CRestorePage</name>
    <message>
        <source>unknown time</source>
        <translation>unbekannte Zeit</translation>
    </message>
    <message>
        <source>before</source>
        <translation>vorher</translation>
    </message>
    <message>
        <source>after</source>
        <translation>nachher</translation>
    </message>
    <message>
        <source>%1. %2%3
%4
%5</source>
        <translation>%1. %2%3
%4
%5</translation>
    </message>
    <message>
        <source> (undone)</source>
        <translation> (zurückgenommen)</translation>
    </message>
</context>
<context>
    <name>CScrollingPage</name>
    <message>
        <source>Files on the device</source>
        <translation>Dateien auf dem Gerät</translation>
    </message>
    <message>
        <source>Tabs</source>
        <translation>Registerkarten</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Designs</translation>
    </message>
    <message>
        <source>Theme preview</source>
        <translation>Designvorschau</translation>
    </message>
    <message>
        <source>Program icon</source>
        <translation>Programmsymbol</translation>
    </message>
    <message>
        <source>Credits</source>
        <translation>Danksagungen</translation>
    </message>
    <message>
        <source>Choose the left softkey command</source>
        <translation>Befehl der linken Softkey wählen</translation>
    </message>
    <message>
        <source>Choose the right softkey command</source>
        <translation>Befehl der rechten Softkey wählen</translation>
    </message>
    <message>
        <source>Choose the custom image</source>
        <translation>Eigenes Bild wählen</translation>
    </message>
    <message>
        <source>Font preview</source>
        <translation>Schriftvorschau</translation>
    </message>
    <message>
        <source>Colour sample</source>
        <translation>Farbmuster</translation>
    </message>
</context>
<context>
    <name>CThemesPage</name>
    <message>
        <source>Apply the theme %1 too? It replaces the home-screen pictures.</source>
        <translation>Auch das Design %1 anwenden? Es ersetzt die Bilder des Startbildschirms.</translation>
    </message>
    <message>
        <source>Save Current As Theme</source>
        <translation>Aktuelles als Design speichern</translation>
    </message>
    <message>
        <source>Name of the new theme:</source>
        <translation>Name des neuen Designs:</translation>
    </message>
    <message>
        <source>Add From Computer</source>
        <translation>Vom Computer hinzufügen</translation>
    </message>
    <message>
        <source>Theme archives (*.vlrct *.zip);;All files (*)</source>
        <translation>Designarchive (*.vlrct *.zip);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>CVelmora2DConfigProgressDlg</name>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen ...</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Unable to find Velmora 2D settings file.
Is Velmora 2D installed?
Exiting...</source>
        <translation>Die Einstellungsdatei von Velmora 2D wurde nicht gefunden.
Ist Velmora 2D installiert?
Das Programm wird beendet ...</translation>
    </message>
    <message>
        <source>ERROR numcol != 3, 4, or 5</source>
        <translation>FEHLER: Spaltenzahl ist nicht 3, 4 oder 5</translation>
    </message>
    <message>
        <source>ERROR numrow != 3, 6, or 9</source>
        <translation>FEHLER: Zeilenzahl ist nicht 3, 6 oder 9</translation>
    </message>
    <message>
        <source>Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected theme.
Unable to apply</source>
        <translation>Im gewählten Design fehlt CorvaneHomeSettings.xml oder eine hh_*-Datei.
Es kann nicht angewendet werden.</translation>
    </message>
    <message>
        <source>Unable to find CorvaneHomeSettings.xml or a hh_* file in the selected archive.
Aborting import.</source>
        <translation>Im gewählten Archiv fehlt CorvaneHomeSettings.xml oder eine hh_*-Datei.
Der Import wird abgebrochen.</translation>
    </message>
    <message>
        <source>Backup Settings?</source>
        <translation>Einstellungen sichern?</translation>
    </message>
    <message>
        <source>Restore Settings?</source>
        <translation>Einstellungen wiederherstellen?</translation>
    </message>
    <message>
        <source>This will backup you Velmora 2D xml settings and delete any previous backups.
Would you like to continue?</source>
        <translation>Die XML-Einstellungen von Velmora 2D werden gesichert, frühere Sicherungen gelöscht.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>This will restore all Velmora 2D xml settings from your backup copy.
Would you like to continue?</source>
        <translation>Alle XML-Einstellungen von Velmora 2D werden aus der Sicherung wiederhergestellt.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>This will backup you Velmora 2D theme files and delete any previous backups.
Would you like to continue?</source>
        <translation>Die Designdateien von Velmora 2D werden gesichert, frühere Sicherungen gelöscht.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>This will restore all Velmora 2D theme files from your backup copy.
Would you like to continue?</source>
        <translation>Alle Designdateien von Velmora 2D werden aus der Sicherung wiederhergestellt.
Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>To remove a file from the themes directory you must delete it.
Are you sure you want to delete this theme file?</source>
        <translation>Eine Datei im Designordner wird beim Entfernen gelöscht.
Möchten Sie diese Designdatei wirklich löschen?</translation>
    </message>
    <message>
        <source>Are you sure that you would like to remove this theme from your list?</source>
        <translation>Möchten Sie dieses Design wirklich aus der Liste entfernen?</translation>
    </message>
    <message>
        <source>Would you like to delete the theme file?</source>
        <translation>Möchten Sie die Designdatei löschen?</translation>
    </message>
    <message>
        <source>The selected archive cannot be applied as a theme.
Aborting import.</source>
        <translation>Das gewählte Archiv kann nicht als Design angewendet werden.
Der Import wird abgebrochen.</translation>
    </message>
    <message>
        <source>These files were left out of the theme:</source>
        <translation>Diese Dateien wurden nicht in das Design aufgenommen:</translation>
    </message>
    <message>
        <source>These entries of the theme were left out because an apply does not write them:</source>
        <translation>Diese Einträge des Designs wurden ausgelassen, weil ein Anwenden sie nicht schreibt:</translation>
    </message>
</context>
<context>
    <name>Resources</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Number Of Columns:</source>
        <translation>Anzahl der Spalten:</translation>
    </message>
    <message>
        <source>Three</source>
        <translation>Drei</translation>
    </message>
    <message>
        <source>Four</source>
        <translation>Vier</translation>
    </message>
    <message>
        <source>Five</source>
        <translation>Fünf</translation>
    </message>
    <message>
        <source>Number of Rows:</source>
        <translation>Anzahl der Zeilen:</translation>
    </message>
    <message>
        <source>Six</source>
        <translation>Sechs</translation>
    </message>
    <message>
        <source>Nine</source>
        <translation>Neun</translation>
    </message>
    <message>
        <source>Backup VLR Settings</source>
        <translation>VLR-Einstellungen sichern</translation>
    </message>
    <message>
        <source>Restore VLR Settings</source>
        <translation>VLR-Einstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Backup VLR Theme</source>
        <translation>VLR-Design sichern</translation>
    </message>
    <message>
        <source>Restore VLR Theme</source>
        <translation>VLR-Design wiederherstellen</translation>
    </message>
    <message>
        <source>Apply Theme</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Enable Analog Clock</source>
        <translation>Analoguhr anzeigen</translation>
    </message>
    <message>
        <source>Enable Digital Clock</source>
        <translation>Digitaluhr anzeigen</translation>
    </message>
    <message>
        <source>Enable Missed Calls</source>
        <translation>Verpasste Anrufe anzeigen</translation>
    </message>
    <message>
        <source>Enable Calendar</source>
        <translation>Kalender anzeigen</translation>
    </message>
    <message>
        <source>Enable Alarm Status</source>
        <translation>Weckerstatus anzeigen</translation>
    </message>
    <message>
        <source>Enable Line 2</source>
        <translation>Zeile 2 anzeigen</translation>
    </message>
    <message>
        <source>Enable Line 1</source>
        <translation>Zeile 1 anzeigen</translation>
    </message>
    <message>
        <source>Enable Line 3</source>
        <translation>Zeile 3 anzeigen</translation>
    </message>
    <message>
        <source>Tilewright by its developers</source>
        <translation>Tilewright von den Entwicklern</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Thanks to the forum's helpers:</source>
        <translation>Dank an die Helfer im Forum:</translation>
    </message>
    <message>
        <source>testers, artists, coders, writers</source>
        <translation>Tester, Künstler, Entwickler, Autoren</translation>
    </message>
    <message>
        <source>*** Thanks to all the donators ***</source>
        <translation>*** Dank an alle Spender ***</translation>
    </message>
    <message>
        <source>Left Softkey Name</source>
        <translation>Name der linken Softkey</translation>
    </message>
    <message>
        <source>Left Softkey Command</source>
        <translation>Befehl der linken Softkey</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Right Softkey Name</source>
        <translation>Name der rechten Softkey</translation>
    </message>
    <message>
        <source>Right Softkey Command</source>
        <translation>Befehl der rechten Softkey</translation>
    </message>
    <message>
        <source>Set Defaults</source>
        <translation>Standardwerte</translation>
    </message>
    <message>
        <source>Custom Name</source>
        <translation>Eigener Name</translation>
    </message>
    <message>
        <source>Custom Image</source>
        <translation>Eigenes Bild</translation>
    </message>
    <message>
        <source>Hide Network Name</source>
        <translation>Netzname ausblenden</translation>
    </message>
    <message>
        <source>Font Purpose</source>
        <translation>Verwendung</translation>
    </message>
    <message>
        <source>Font Face</source>
        <translation>Schriftart</translation>
    </message>
    <message>
        <source>Font Size</source>
        <translation>Schriftgröße</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Fett</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>Kursiv</translation>
    </message>
    <message>
        <source>Font Color</source>
        <translation>Schriftfarbe</translation>
    </message>
    <message>
        <source>Text Alignment</source>
        <translation>Ausrichtung</translation>
    </message>
    <message>
        <source>Use The Default Font Settings</source>
        <translation>Standardschrift verwenden</translation>
    </message>
    <message>
        <source>Set All Fonts To Their Default State</source>
        <translation>Alle Schriften zurücksetzen</translation>
    </message>
    <message>
        <source>Basic Colors</source>
        <translation>Grundfarben</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>0,0,0</source>
        <translation>0,0,0</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Restore Settings</source>
        <translation>Einstellungen wiederherstellen</translation>
    </message>
    <message>
        <source>Launcher</source>
        <translation>Starter</translation>
    </message>
    <message>
        <source>Launcher Tab Settings</source>
        <translation>Einstellungen der Starter-Karte</translation>
    </message>
    <message>
        <source>Tabs</source>
        <translation>Registerkarten</translation>
    </message>
    <message>
        <source>Tab Settings</source>
        <translation>Einstellungen der Registerkarten</translation>
    </message>
    <message>
        <source>Themes</source>
        <translation>Designs</translation>
    </message>
    <message>
        <source>Theme Settings</source>
        <translation>Designeinstellungen</translation>
    </message>
    <message>
        <source>Home XML</source>
        <translation>Start XML</translation>
    </message>
    <message>
        <source>Home Tab XML Settings</source>
        <translation>XML-Einstellungen der Startkarte</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>About VLRC</source>
        <translation>Über VLRC</translation>
    </message>
    <message>
        <source>Softkeys</source>
        <translation>Softkeys</translation>
    </message>
    <message>
        <source>Softkey Settings</source>
        <translation>Softkey-Einstellungen</translation>
    </message>
    <message>
        <source>Home Reg</source>
        <translation>Start Reg</translation>
    </message>
    <message>
        <source>Home Tab Registry Settings</source>
        <translation>Registry-Einstellungen der Startkarte</translation>
    </message>
    <message>
        <source>Choose a file</source>
        <translation>Datei wählen</translation>
    </message>
    <message>
        <source>Coose a color</source>
        <translation>Farbe wählen</translation>
    </message>
    <message>
        <source>Fonts</source>
        <translation>Schriften</translation>
    </message>
    <message>
        <source>Velmora 2D Font Settings</source>
        <translation>Schrifteinstellungen von Velmora 2D</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Undo VLR Changes</source>
        <translation>VLR-Änderungen zurücknehmen</translation>
    </message>
    <message>
        <source>Add From Computer...</source>
        <translation>Vom Computer hinzufügen ...</translation>
    </message>
    <message>
        <source>Save Current As Theme</source>
        <translation>Aktuelles als Design speichern</translation>
    </message>
    <message>
        <source>Export Changes For The Phone...</source>
        <translation>Für das Telefon exportieren ...</translation>
    </message>
    <message>
        <source>Export Changes For The Phone</source>
        <translation>Änderungen für das Telefon exportieren</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Zentriert</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Standard&gt;</translation>
    </message>
    <message>
        <source>Undo History:</source>
        <translation>Verlauf zum Zurücknehmen:</translation>
    </message>
    <message>
        <source>Undo To Selected</source>
        <translation>Bis zum Gewählten zurücknehmen</translation>
    </message>
    <message>
        <source>Redo To Selected</source>
        <translation>Bis zum Gewählten wiederholen</translation>
    </message>
    <message>
        <source>Export Changes As A Cabinet</source>
        <translation>Änderungen als CAB-Datei exportieren</translation>
    </message>
    <message>
        <source>Cabinets for the phone (*.cab)</source>
        <translation>Installationsdateien für das Telefon (*.cab)</translation>
    </message>
    <message>
        <source>Export Changes As A Cabinet...</source>
        <translation>Als CAB-Datei exportieren ...</translation>
    </message>
</context>
<context>
    <name>ThemePreview</name>
    <message>
        <source>Preview not shown: the picture is %1 x %2 pixels, more than 16 megapixels.</source>
        <translation>Keine Vorschau: das Bild hat %1 x %2 Pixel, mehr als 16 Megapixel.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Configures the tabbed home screen of a Windows Mobile 6 phone.</source>
        <translation>Richtet den Startbildschirm mit Registerkarten eines Windows-Mobile-6-Telefons ein.</translation>
    </message>
    <message>
        <source>The device image to work on (DIR/files and DIR/registry.reg); default $XDG_DATA_HOME/tilewright/device, created as a demo device when missing.</source>
        <translation>Das Geräteabbild (DIR/files und DIR/registry.reg); Standard $XDG_DATA_HOME/tilewright/device, wird als Demogerät angelegt, wenn es fehlt.</translation>
    </message>
    <message>
        <source>Milliseconds to wait after the home screen is switched off (default 5000).</source>
        <translation>Wartezeit in Millisekunden, nachdem der Startbildschirm abgeschaltet wurde (Standard 5000).</translation>
    </message>
    <message>
        <source>Write a PNG of every page into DIR and exit.</source>
        <translation>Jede Seite als PNG in DIR schreiben und beenden.</translation>
    </message>
    <message>
        <source>Displays version information.</source>
        <translation>Zeigt die Versionsinformationen an.</translation>
    </message>
    <message>
        <source>A theme archive (.vlrct) to add to the list, as Add From Computer does.</source>
        <translation>Ein Designarchiv (.vlrct), das wie mit „Vom Computer hinzufügen“ in die Liste kommt.</translation>
    </message>
</context>
</TS>