<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>GUSelectionPage</name>
    <message>
        <source>Kelno installs latest update</source>
        <translation>Kelno installe la dernière mise à jour</translation>
    </message>
    <message>
        <source>New version :</source>
        <translation>Nouvelle version :</translation>
    </message>
    <message>
        <source>No information</source>
        <translation>Aucune information</translation>
    </message>
    <message>
        <source>Checking package version</source>
        <translation>Vérification de la version du paquet</translation>
    </message>
    <message>
        <source>Downloading the update package</source>
        <translation>Téléchargement du paquet de mise à jour</translation>
    </message>
    <message>
        <source>Failed to check package version</source>
        <translation>Échec de la vérification de la version du paquet</translation>
    </message>
    <message>
        <source>Failed to install the update</source>
        <translation>Échec de l&apos;installation de la mise à jour</translation>
    </message>
    <message>
        <source>Ftp connection failed </source>
        <translation>Échec de la connexion FTP </translation>
    </message>
    <message>
        <source>Update transfer failure</source>
        <translation>Échec du transfert de la mise à jour</translation>
    </message>
    <message>
        <source>Local file access failure</source>
        <translation>Échec de l&apos;accès au fichier local</translation>
    </message>
    <message>
        <source>Invalid package content</source>
        <translation>Contenu du paquet invalide</translation>
    </message>
    <message>
        <source>Invalid package size</source>
        <translation>Taille du paquet invalide</translation>
    </message>
    <message>
        <source>Failed to download the package</source>
        <translation>Échec du téléchargement du paquet</translation>
    </message>
    <message>
        <source>Update installed: Kelno %1 is ready</source>
        <translation>Mise à jour installée : Kelno %1 est prêt</translation>
    </message>
</context>
<context>
    <name>yb_gUpgrade</name>
    <message>
        <source>Upgrade information</source>
        <translation>Information de mise à jour</translation>
    </message>
</context>
</TS>
