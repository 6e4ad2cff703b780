<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>yb_gDateTime</name>
    <message>
        <source>d MMM yyyy h:mm ap</source>
        <translation>d MMM yyyy HH:mm</translation>
    </message>
</context>
<context>
    <name>yb_gGBdb</name>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>File folder</source>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
</context>
<context>
    <name>yb_gGBfs</name>
    <message>
        <source>name</source>
        <translation>nom</translation>
    </message>
    <message>
        <source>Root folders</source>
        <translation>Dossiers racine</translation>
    </message>
    <message>
        <source>File folder</source>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Hôte</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
</context>
<context>
    <name>yb_gGBiv</name>
    <message>
        <source>This file is on your machine</source>
        <translation>Ce fichier est sur votre machine</translation>
    </message>
    <message>
        <source>Partially downloaded</source>
        <translation>Partiellement téléchargé</translation>
    </message>
    <message>
        <source>File download is programmed.</source>
        <translation>Le téléchargement du fichier est programmé.</translation>
    </message>
    <message>
        <source>Subscribe to this album to get all the files.</source>
        <translation>Inscrivez vous à cet album pour recevoir tous les fichiers.</translation>
    </message>
    <message>
        <source>This file is not available on your machine.</source>
        <translation>Ce fichier n&apos;est pas disponible sur votre machine.</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;download&quot;&gt;Click here to get the file&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;a href=&quot;download&quot;&gt;Cliquer ici pour récupérer ce fichier&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>name</source>
        <translation>nom</translation>
    </message>
    <message>
        <source>status:</source>
        <translation>état :</translation>
    </message>
</context>
<context>
    <name>yb_gGenericBrowser</name>
    <message>
        <source>List view</source>
        <translation>Vue détaillée</translation>
    </message>
    <message>
        <source>Select list view</source>
        <translation>Selectionner la vue détaillée</translation>
    </message>
    <message>
        <source>Icon view</source>
        <translation>Vue icone</translation>
    </message>
    <message>
        <source>Select icon view</source>
        <translation>Sélectionner la vue icone</translation>
    </message>
    <message>
        <source>Tree view</source>
        <translation>Vue arborescence</translation>
    </message>
    <message>
        <source>Select tree view</source>
        <translation>Sélecrtionner la vue arborescence</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Affichage</translation>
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
<context>
    <name>yb_gLoading</name>
    <message>
        <source>Loading</source>
        <translation>Chargement</translation>
    </message>
</context>
<context>
    <name>yb_gMainWindow</name>
    <message>
        <source>IconFrame</source>
        <translation>Cadre des icônes</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>Quit the application</source>
        <translation>Quitter l&apos;application</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Zone1</source>
        <translation>Zone 1</translation>
    </message>
    <message>
        <source>Zone2</source>
        <translation>Zone 2</translation>
    </message>
    <message>
        <source>Zone3</source>
        <translation>Zone 3</translation>
    </message>
    <message>
        <source>Zone4</source>
        <translation>Zone 4</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Prêt</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Affichage</translation>
    </message>
    <message>
        <source>&amp;Goto</source>
        <translation>A&amp;ller à</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Aid&amp;e</translation>
    </message>
</context>
<context>
    <name>yb_gPage</name>
    <message>
        <source>Apply</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>&lt;  Back</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>&lt;  Précédent</translation>
    </message>
    <message>
        <source>Next  &gt;</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Suivant  &gt;</translation>
    </message>
    <message>
        <source>Ok</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Close</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>No web browser could open the link: %1</source>
        <translation>Aucun navigateur web n&apos;a pu ouvrir le lien : %1</translation>
    </message>
</context>
<context>
    <name>yb_gStatusBar</name>
    <message>
        <source>https://kelno.example/account</source>
        <translation>https://kelno.example/account</translation>
    </message>
</context>
<context>
    <name>yb_gTreeModelIV</name>
    <message>
        <source>Location : </source>
        <translation>Emplacement : </translation>
    </message>
</context>
<context>
    <name>yb_gViewIcon</name>
    <message>
        <source>Loading...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Empty View ...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vue vide ...</translation>
    </message>
    <message>
        <source>Display file name</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Afficher le nom des fichiers</translation>
    </message>
    <message>
        <source>Loading</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement</translation>
    </message>
</context>
<context>
    <name>yb_gViewList</name>
    <message>
        <source>Loading...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Empty view ...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vue vide ...</translation>
    </message>
    <message>
        <source>Loading</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement</translation>
    </message>
</context>
<context>
    <name>yb_gViewTree</name>
    <message>
        <source>Loading...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Empty view ...</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vue vide ...</translation>
    </message>
    <message>
        <source>Loading</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Chargement</translation>
    </message>
</context>
</TS>
