<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>yb_gPage</name>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>&lt;  Back</source>
        <translation>&lt;  Précédent</translation>
    </message>
    <message>
        <source>Next  &gt;</source>
        <translation>Suivant  &gt;</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>yb_gImageViewer</name>
    <message>
        <source>First</source>
        <translation>Début</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>Préc</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suiv</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>Fin</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Zoom+</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Zoom-</translation>
    </message>
    <message>
        <source>Best</source>
        <translation>Au mieux</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>name</source>
        <translation>nom</translation>
    </message>
</context>
</TS>
