<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>QApplication</name>
    <message>
        <source>Corvane Diagnostics</source>
        <translation>Diagnostic Corvane</translation>
    </message>
</context>
</TS>
