<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>AccountPage</name>
    <message>
        <source>My web account</source>
        <translation>Mon compte web</translation>
    </message>
    <message>
        <source>My devices</source>
        <translation>Mes appareils</translation>
    </message>
    <message>
        <source>Coming soon ...</source>
        <translation>Bientôt ...</translation>
    </message>
    <message>
        <source>To set up or modify your profil, you must connect on your online Kelno account. You&apos;ll get below few quick links to realize main operations. </source>
        <translation>Pour créer ou modifier votre profil, connectez-vous à votre compte Kelno en ligne. Voici quelques liens rapides vers les opérations principales. </translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;invite a friend&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;inviter un ami&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;create a group&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;créer un groupe&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;modify your profil&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;modifier votre profil&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;create or modify a storage space&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;créer ou modifier un espace de stockage&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;and more&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;et plus&lt;/a&gt;</translation>
    </message>
    <message>
        <source>You can login on your Kelno account from anywhere in this program by clicking in the user icon at the bottom of the screen.</source>
        <translation>Vous pouvez vous connecter à votre compte Kelno depuis n&apos;importe quel écran du programme en cliquant sur l&apos;icône utilisateur en bas de l&apos;écran.</translation>
    </message>
    <message>
        <source>Manage my account</source>
        <translation>Gérer mon compte</translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
</context>
<context>
    <name>BWBrowsePage</name>
    <message>
        <source>Your backup&apos;s selection has changed and is not saved.</source>
        <translation>La sélection de votre sauvegarde a changé et n&apos;est pas enregistrée.</translation>
    </message>
    <message>
        <source>Save it before leaving this page?</source>
        <translation>L&apos;enregistrer avant de quitter cette page ?</translation>
    </message>
    <message>
        <source>Leave without saving</source>
        <translation>Quitter sans enregistrer</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Rester</translation>
    </message>
    <message>
        <source>My backup</source>
        <translation>Ma sauvegarde</translation>
    </message>
    <message>
        <source>Restore my data</source>
        <translation>Restaurer mes données</translation>
    </message>
    <message>
        <source>Add files or folders</source>
        <translation>Ajouter des fichiers ou dossiers</translation>
    </message>
    <message>
        <source>Scan my disks</source>
        <translation>Analyser mes disques</translation>
    </message>
    <message>
        <source>Change backup options</source>
        <translation>Modifier les options de sauvegarde</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Select all files</source>
        <translation>Sélectionner tous les fichiers</translation>
    </message>
    <message>
        <source>Deselect all</source>
        <translation>Tout désélectionner</translation>
    </message>
    <message>
        <source>Deselect all files</source>
        <translation>Désélectionner tous les fichiers</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Remove selected files</source>
        <translation>Retirer les fichiers sélectionnés</translation>
    </message>
    <message>
        <source>Show content</source>
        <translation>Afficher le contenu</translation>
    </message>
    <message>
        <source>To back up your data in this group, add files or folders. To detect main folders which contain your multimedia files use the scanning tool.</source>
        <translation>Pour sauvegarder vos données dans ce groupe, ajoutez des fichiers ou des dossiers. Pour détecter les principaux dossiers qui contiennent vos fichiers multimédia, utilisez l&apos;outil d&apos;analyse.</translation>
    </message>
    <message>
        <source>General information</source>
        <translation>Informations générales</translation>
    </message>
    <message>
        <source>Storage space in the group</source>
        <translation>Espace de stockage dans le groupe</translation>
    </message>
    <message>
        <source>Backup journal</source>
        <translation>Journal de sauvegarde</translation>
    </message>
    <message>
        <source>Starting time:</source>
        <translation>Heure de début :</translation>
    </message>
    <message>
        <source>Retention:</source>
        <translation>Rétention :</translation>
    </message>
    <message>
        <source>Total volume:</source>
        <translation>Volume total :</translation>
    </message>
    <message>
        <source>Volume backed up:</source>
        <translation>Volume sauvegardé :</translation>
    </message>
    <message>
        <source>Total files:</source>
        <translation>Nombre total de fichiers :</translation>
    </message>
    <message>
        <source>Files backed up:</source>
        <translation>Fichiers sauvegardés :</translation>
    </message>
    <message>
        <source>Remaining space I can use in this group:</source>
        <translation>Espace restant que je peux utiliser dans ce groupe :</translation>
    </message>
    <message>
        <source>Space already used in this group:</source>
        <translation>Espace déjà utilisé dans ce groupe :</translation>
    </message>
    <message>
        <source>Configure my backups</source>
        <translation>Configurer mes sauvegardes</translation>
    </message>
    <message>
        <source>View content</source>
        <translation>Voir le contenu</translation>
    </message>
    <message>
        <source>View file</source>
        <translation>Voir le fichier</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Suivant &gt;</translation>
    </message>
    <message>
        <source>Your backup is now configured and it will be launched periodically to save changes applied to selected folders or files. If you want more information </source>
        <translation>Votre sauvegarde est maintenant configurée et sera lancée périodiquement pour enregistrer les modifications des dossiers ou fichiers sélectionnés. Pour plus d&apos;informations, </translation>
    </message>
    <message>
        <source>here</source>
        <translation>cliquez ici</translation>
    </message>
    <message>
        <source>You can configure your </source>
        <translation>Vous pouvez configurer votre </translation>
    </message>
    <message>
        <source>backup policy</source>
        <translation>politique de sauvegarde</translation>
    </message>
    <message>
        <source>Scanning process complete !</source>
        <translation>Analyse terminée !</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Lundi</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Mardi</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mercredi</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Jeudi</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Vendredi</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Samedi</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Dimanche</translation>
    </message>
    <message>
        <source>day</source>
        <translation>jour</translation>
    </message>
    <message>
        <source>days</source>
        <translation>jours</translation>
    </message>
    <message>
        <source>week</source>
        <translation>semaine</translation>
    </message>
    <message>
        <source>weeks</source>
        <translation>semaines</translation>
    </message>
    <message>
        <source>month</source>
        <translation>mois</translation>
    </message>
    <message>
        <source>months</source>
        <translation>mois</translation>
    </message>
    <message>
        <source>year</source>
        <translation>an</translation>
    </message>
    <message>
        <source>years</source>
        <translation>ans</translation>
    </message>
    <message>
        <source> from the last backup</source>
        <translation> depuis la dernière sauvegarde</translation>
    </message>
    <message>
        <source>Loading backup content, please wait ...</source>
        <translation>Chargement du contenu de la sauvegarde, veuillez patienter ...</translation>
    </message>
    <message>
        <source>Kelno is scanning your machine, please wait ...</source>
        <translation>Kelno analyse votre machine, veuillez patienter ...</translation>
    </message>
    <message>
        <source>  files</source>
        <translation>  fichiers</translation>
    </message>
    <message>
        <source>Backup criterias are used during backup process to define eligible files through selected folders.</source>
        <translation>Les critères de sauvegarde servent, pendant la sauvegarde, à choisir les fichiers éligibles dans les dossiers sélectionnés.</translation>
    </message>
    <message>
        <source>You specify files size limits to prevent very small files or big files to be backed up (allowed units are &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; and &lt;b&gt;GB&lt;/b&gt;). To select an unlimited maximum file size you set the value &apos;0 KB&apos; (zero) into the maximum size edition field below.</source>
        <translation>Vous indiquez des limites de taille pour éviter de sauvegarder des fichiers très petits ou très gros (unités permises : &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; et &lt;b&gt;GB&lt;/b&gt;). Pour ne pas limiter la taille maximale, saisissez la valeur &apos;0 KB&apos; (zéro) dans le champ de taille maximale ci-dessous.</translation>
    </message>
    <message>
        <source>File mininum size is bigger than maximum size !</source>
        <translation>La taille minimale des fichiers est supérieure à la taille maximale !</translation>
    </message>
    <message>
        <source>This component does not exist or it is not accessible</source>
        <translation>Cet élément n&apos;existe pas ou n&apos;est pas accessible</translation>
    </message>
    <message>
        <source>File types:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Types de fichiers :</translation>
    </message>
    <message>
        <source>Video</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Music</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Photos</translation>
    </message>
    <message>
        <source>File size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille des fichiers :</translation>
    </message>
    <message>
        <source>Maximum size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille maximale :</translation>
    </message>
    <message>
        <source>(ie: 1 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 1 GB)</translation>
    </message>
    <message>
        <source>Minimum size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille minimale :</translation>
    </message>
    <message>
        <source>(ie: 560 kB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 560 kB)</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
    <message>
        <source>Last backup:</source>
        <translation>Dernière sauvegarde :</translation>
    </message>
    <message>
        <source>Waiting to start</source>
        <translation>En attente de démarrage</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En cours</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminée</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Annulée</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Échec : %1</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>%1 is already backed up with the folder %2</source>
        <translation>%1 est déjà sauvegardé avec le dossier %2</translation>
    </message>
    <message>
        <source>Done: no file was saved</source>
        <translation>Terminée : aucun fichier n&apos;a été sauvegardé</translation>
    </message>
    <message>
        <source>Done: no file matched the backup criteria (%1)</source>
        <translation>Terminée : aucun fichier ne correspond aux critères de sauvegarde (%1)</translation>
    </message>
    <message>
        <source>Done: no file to back up</source>
        <translation>Terminée : aucun fichier à sauvegarder</translation>
    </message>
    <message>
        <source>minimum size %1</source>
        <translation>taille minimale %1</translation>
    </message>
    <message>
        <source>maximum size %1</source>
        <translation>taille maximale %1</translation>
    </message>
</context>
<context>
    <name>BWDonePage</name>
    <message>
        <source>Your backup is now configured and it will be launched periodically to save changes applied to selected folders or files. If you want more information &lt;a href=&quot;%1&quot;&gt;here&lt;/a&gt;.&lt;br&gt;You can configure your &lt;a href=&quot;%2&quot;&gt;backup policy&lt;/a&gt;&lt;/p&gt;</source>
        <translation>Votre sauvegarde est maintenant configurée et sera lancée périodiquement pour enregistrer les modifications des dossiers et fichiers choisis. Pour en savoir plus, c&apos;est &lt;a href=&quot;%1&quot;&gt;ici&lt;/a&gt;.&lt;br&gt;Vous pouvez configurer votre &lt;a href=&quot;%2&quot;&gt;politique de sauvegarde&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
</context>
<context>
    <name>BrowserPage</name>
    <message>
        <source>File selection with filesystem browser</source>
        <translation>Sélection des fichiers avec l&apos;explorateur de fichiers</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Fine tune search criterias to modify eligible files</source>
        <translation>Affiner les critères de recherche pour modifier les fichiers éligibles</translation>
    </message>
    <message>
        <source>There is no file in this foder. You can fine tune research criterias by opening criteria screen.</source>
        <translation>Il n&apos;y a aucun fichier dans ce dossier. Vous pouvez affiner les critères de recherche dans l&apos;écran des critères.</translation>
    </message>
    <message>
        <source>Mininum size:</source>
        <translation>Taille minimale :</translation>
    </message>
    <message>
        <source>Use file selection criteria as default backup options</source>
        <translation>Utiliser les critères de sélection comme options de sauvegarde par défaut</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Add to your backups</source>
        <translation>Ajouter à vos sauvegardes</translation>
    </message>
    <message>
        <source>Add to your album</source>
        <translation>Ajouter à votre album</translation>
    </message>
    <message>
        <source>Add selected items to your backups</source>
        <translation>Ajouter les éléments sélectionnés à vos sauvegardes</translation>
    </message>
    <message>
        <source>Add selected items to your album</source>
        <translation>Ajouter les éléments sélectionnés à votre album</translation>
    </message>
    <message>
        <source>In this screen, you modify filter criterias used to browse your folders and files. Only eligible files are displayed while you are using the browser tool. If you want to apply these criterias to the automatic backup then check the box titled &apos;Use file selection criteria as default backup options&apos;.</source>
        <translation>Dans cet écran, vous modifiez les critères de filtre utilisés pour parcourir vos dossiers et fichiers. Seuls les fichiers éligibles sont affichés lorsque vous utilisez l&apos;explorateur. Si vous voulez appliquer ces critères à la sauvegarde automatique, cochez la case « Utiliser les critères de sélection comme options de sauvegarde par défaut ».</translation>
    </message>
    <message>
        <source>In this screen, you modify filter criterias used to browse your folders and files. Only eligible files are displayed while you are using the browser tool. </source>
        <translation>Dans cet écran, vous modifiez les critères de filtre utilisés pour parcourir vos dossiers et fichiers. Seuls les fichiers éligibles sont affichés lorsque vous utilisez l&apos;explorateur. </translation>
    </message>
    <message>
        <source>You specify files size limits to prevent very small files or big files to be backed up (allowed units are &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; and &lt;b&gt;GB&lt;/b&gt;). To select an unlimited maximum file size you set the value &apos;0 KB&apos; (zero) into the maximum size edition field below.</source>
        <translation>Vous indiquez des limites de taille pour éviter de sauvegarder des fichiers très petits ou très gros (unités permises : &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; et &lt;b&gt;GB&lt;/b&gt;). Pour ne pas limiter la taille maximale, saisissez la valeur &apos;0 KB&apos; (zéro) dans le champ de taille maximale ci-dessous.</translation>
    </message>
    <message>
        <source>You specify files size limits to prevent very small files or big files to shared (allowed units are &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; and &lt;b&gt;GB&lt;/b&gt;). To select an unlimited maximum file size you set the value &apos;0 KB&apos; (zero) into the maximum size edition field below.</source>
        <translation>Vous indiquez des limites de taille pour éviter de partager des fichiers très petits ou très gros (unités permises : &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; et &lt;b&gt;GB&lt;/b&gt;). Pour ne pas limiter la taille maximale, saisissez la valeur &apos;0 KB&apos; (zéro) dans le champ de taille maximale ci-dessous.</translation>
    </message>
    <message>
        <source>File types:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Types de fichiers :</translation>
    </message>
    <message>
        <source>Video</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Music</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Photos</translation>
    </message>
    <message>
        <source>File size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille des fichiers :</translation>
    </message>
    <message>
        <source>Maximum size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille maximale :</translation>
    </message>
    <message>
        <source>(ie: 1 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 1 GB)</translation>
    </message>
    <message>
        <source>(ie: 560 kB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 560 kB)</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
    <message>
        <source>Name</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Type</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Type</translation>
    </message>
    <message>
        <source>Advanced option</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Option avancée</translation>
    </message>
    <message>
        <source>Configure scanning options</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Configurer les options d&apos;analyse</translation>
    </message>
    <message>
        <source>My machine</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Ma machine</translation>
    </message>
    <message>
        <source>Host</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Hôte</translation>
    </message>
    <message>
        <source>All users</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Tous les utilisateurs</translation>
    </message>
    <message>
        <source>File folder</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>My account</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Mon compte</translation>
    </message>
    <message>
        <source>Nothing is selected: choose the files and folders to add first</source>
        <translation>Rien n&apos;est sélectionné : choisissez d&apos;abord les fichiers et dossiers à ajouter</translation>
    </message>
    <message>
        <source>This item is backed up with the folder %1: untick that folder to leave it out</source>
        <translation>Cet élément est sauvegardé avec le dossier %1 : décochez ce dossier pour l&apos;exclure</translation>
    </message>
</context>
<context>
    <name>DCPage</name>
    <message>
        <source>Next &gt;</source>
        <translation>Suivant &gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>You&apos;re going to create a new device. After selecting the type, if you do not find your own model, then just select &apos;Other&apos; item. </source>
        <translation>Vous allez créer un nouvel appareil. Après avoir choisi le type, si vous ne trouvez pas votre modèle, choisissez simplement « Other ». </translation>
    </message>
    <message>
        <source>My devices</source>
        <translation>Mes appareils</translation>
    </message>
    <message>
        <source>Please enter a name for this new device</source>
        <translation>Veuillez saisir un nom pour ce nouvel appareil</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Précédent</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Test connection</source>
        <translation>Tester la connexion</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Valeurs par défaut</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>You&apos;re going to remove this device &apos;</source>
        <translation>Vous allez supprimer l&apos;appareil &apos;</translation>
    </message>
    <message>
        <source>&apos;.</source>
        <translation>&apos;.</translation>
    </message>
    <message>
        <source>Remove the device &apos;</source>
        <translation>Supprimer l&apos;appareil &apos;</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Type :</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Fabricant :</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modèle :</translation>
    </message>
    <message>
        <source>Login:</source>
        <translation>Identifiant :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Protocol:</source>
        <translation>Protocole :</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP :</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port :</translation>
    </message>
    <message>
        <source>Root path:</source>
        <translation>Dossier racine :</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Appareil</translation>
    </message>
    <message>
        <source>Attached host</source>
        <translation>Machine rattachée</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Modify device</source>
        <translation>Modifier l&apos;appareil</translation>
    </message>
    <message>
        <source>Attach to local machine</source>
        <translation>Rattacher à la machine locale</translation>
    </message>
    <message>
        <source>Attach to the local machine</source>
        <translation>Rattacher à la machine locale</translation>
    </message>
    <message>
        <source>Delete device</source>
        <translation>Supprimer l&apos;appareil</translation>
    </message>
    <message>
        <source>Delete this device</source>
        <translation>Supprimer cet appareil</translation>
    </message>
    <message>
        <source>Detach from local machine</source>
        <translation>Détacher de la machine locale</translation>
    </message>
    <message>
        <source>Detach from the local machine</source>
        <translation>Détacher de la machine locale</translation>
    </message>
    <message>
        <source>There is no registered device</source>
        <translation>Il n&apos;y a aucun appareil enregistré</translation>
    </message>
    <message>
        <source>More options</source>
        <translation>Plus d&apos;options</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>My web account</source>
        <translation>Mon compte web</translation>
    </message>
    <message>
        <source>New device</source>
        <translation>Nouvel appareil</translation>
    </message>
    <message>
        <source>The creation of the device failed</source>
        <translation>La création de l&apos;appareil a échoué</translation>
    </message>
    <message>
        <source>The removal of the device failed</source>
        <translation>La suppression de l&apos;appareil a échoué</translation>
    </message>
    <message>
        <source>Attachment failed</source>
        <translation>Le rattachement a échoué</translation>
    </message>
    <message>
        <source>Device detach failed</source>
        <translation>Le détachement de l&apos;appareil a échoué</translation>
    </message>
    <message>
        <source>The modification of the device failed</source>
        <translation>La modification de l&apos;appareil a échoué</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>You have correctly create the device</source>
        <translation>Vous avez bien créé l&apos;appareil</translation>
    </message>
    <message>
        <source>You have correctly removed the device</source>
        <translation>Vous avez bien supprimé l&apos;appareil</translation>
    </message>
    <message>
        <source>Loading your devices...</source>
        <translation>Chargement de vos appareils...</translation>
    </message>
    <message>
        <source>stop test</source>
        <translation>arrêter le test</translation>
    </message>
    <message>
        <source>Test connection succeed </source>
        <translation>Test de connexion réussi </translation>
    </message>
    <message>
        <source>Test connection failed</source>
        <translation>Échec du test de connexion</translation>
    </message>
</context>
<context>
    <name>FileCriteria</name>
    <message>
        <source>File types:</source>
        <translation>Types de fichiers :</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>File size:</source>
        <translation>Taille des fichiers :</translation>
    </message>
    <message>
        <source>Maximum size:</source>
        <translation>Taille maximale :</translation>
    </message>
    <message>
        <source>(ie: 1 GB)</source>
        <translation>(ex : 1 GB)</translation>
    </message>
    <message>
        <source>(ie: 560 kB)</source>
        <translation>(ex : 560 kB)</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
</context>
<context>
    <name>InstDone</name>
    <message>
        <source>Your machine is now declared and available to store your group members data. To be able to secure your own data, you need to specify files location on your system. We reommend you to proceed with backup configuration rigth now by clicking on &apos;Configure&apos; button bellow. &lt;/p&gt;</source>
        <translation>Votre machine est maintenant déclarée et disponible pour stocker les données des membres de votre groupe. Pour protéger vos propres données, indiquez l&apos;emplacement de vos fichiers sur votre système. Nous vous recommandons de configurer vos sauvegardes dès maintenant en cliquant sur le bouton « Configurer » ci-dessous. &lt;/p&gt;</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Configurer</translation>
    </message>
</context>
<context>
    <name>InstGroup</name>
    <message>
        <source>Congratulation! Your machine is now configured and declared. You can now share your photos, videos and other multimedia files. The protection service will protect your data into your group(s) host&apos;s members. In the list below, you see all the groups you&apos;ve been invited to or you have created yourself. You need at least one group to start using Kelno.</source>
        <translation>Félicitations ! Votre machine est maintenant configurée et déclarée. Vous pouvez désormais partager vos photos, vidéos et autres fichiers multimédia. Le service de protection protégera vos données chez les machines membres de vos groupes. La liste ci-dessous montre tous les groupes auxquels vous avez été invité ou que vous avez créés. Il vous faut au moins un groupe pour utiliser Kelno.</translation>
    </message>
    <message>
        <source>To start using Kelno you must be registered to, at least, one group or you have created your own group yourself. It seems that it is not the case, so connect to your Kelno web account, create a group and invite your friends and family.</source>
        <translation>Pour utiliser Kelno vous devez être inscrit à au moins un groupe ou avoir créé votre propre groupe. Ce n&apos;est apparemment pas le cas : connectez-vous à votre compte Kelno en ligne, créez un groupe et invitez vos amis et votre famille.</translation>
    </message>
    <message>
        <source>Refresh group list</source>
        <translation>Actualiser la liste des groupes</translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
    <message>
        <source>It seems that you need </source>
        <translation>Il semble que vous deviez </translation>
    </message>
    <message>
        <source>to create a group</source>
        <translation>créer un groupe</translation>
    </message>
    <message>
        <source>Please select a group in the list</source>
        <translation>Veuillez choisir un groupe dans la liste</translation>
    </message>
    <message>
        <source>Invalid group</source>
        <translation>Groupe invalide</translation>
    </message>
    <message>
        <source>Unknown group</source>
        <translation>Groupe inconnu</translation>
    </message>
    <message>
        <source>Group list available</source>
        <translation>Liste des groupes disponible</translation>
    </message>
    <message>
        <source>Group connection established</source>
        <translation>Connexion au groupe établie</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>Erreur interne</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Retreiving newer connection values...wait</source>
        <translation>Récupération de nouveaux paramètres de connexion...patientez</translation>
    </message>
</context>
<context>
    <name>InstIntro</name>
    <message>
        <source>Waiting...</source>
        <translation>Patientez...</translation>
    </message>
    <message>
        <source>Welcome to Kelno ! &lt;br&gt;You are running the installation program for a new machine. You will securely share your multimedia content with your friends and family. Also, be sure to step in the Kelno protection service as soon as the program is installed. A wizard will help you to set up your backup environment.   Have fun ! &lt;br&gt;&lt;br&gt;&lt;dd&gt;Kelno Team.</source>
        <translation>Bienvenue dans Kelno ! &lt;br&gt;Vous lancez le programme d&apos;installation d&apos;une nouvelle machine. Vous partagerez en toute sécurité vos contenus multimédia avec vos amis et votre famille. Pensez aussi à rejoindre le service de protection Kelno dès que le programme sera installé. Un assistant vous aidera à configurer vos sauvegardes.   Amusez-vous bien ! &lt;br&gt;&lt;br&gt;&lt;dd&gt;L&apos;équipe Kelno.</translation>
    </message>
    <message>
        <source>Expert mode</source>
        <translation>Mode expert</translation>
    </message>
    <message>
        <source>Kelno detects that you already have installed a machine before. &lt;br&gt;Do you want to install a new machine or you are rebuilding an old machine configuration (i.e: following a system damage, a machine lost, etc...)</source>
        <translation>Kelno a détecté que vous avez déjà installé une machine. &lt;br&gt;Voulez-vous installer une nouvelle machine ou reconstruire la configuration d&apos;une ancienne machine (par exemple après une panne du système, la perte d&apos;une machine, etc.) ?</translation>
    </message>
    <message>
        <source>Installing a new machine?</source>
        <translation>Installer une nouvelle machine ?</translation>
    </message>
    <message>
        <source>Rebuilding a old configuration?</source>
        <translation>Reconstruire une ancienne configuration ?</translation>
    </message>
    <message>
        <source>host</source>
        <translation>machine</translation>
    </message>
    <message>
        <source>system</source>
        <translation>système</translation>
    </message>
    <message>
        <source>host:</source>
        <translation>machine :</translation>
    </message>
    <message>
        <source>IP :</source>
        <translation>IP :</translation>
    </message>
    <message>
        <source>Since :</source>
        <translation>Depuis :</translation>
    </message>
    <message>
        <source>Expert installation mode</source>
        <translation>Installation en mode expert</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installer</translation>
    </message>
    <message>
        <source>Failed to retreive host item to replace</source>
        <translation>Impossible de retrouver la machine à remplacer</translation>
    </message>
    <message>
        <source>Group list available</source>
        <translation>Liste des groupes disponible</translation>
    </message>
    <message>
        <source>Choose the machine to rebuild in the list</source>
        <translation>Choisissez dans la liste la machine à reconstruire</translation>
    </message>
</context>
<context>
    <name>InstNew</name>
    <message>
        <source>Machine declared</source>
        <translation>Machine déclarée</translation>
    </message>
    <message>
        <source>Certificate installed</source>
        <translation>Certificat installé</translation>
    </message>
    <message>
        <source>Retreived list of group</source>
        <translation>Liste des groupes récupérée</translation>
    </message>
    <message>
        <source>Personal security information saved</source>
        <translation>Informations de sécurité personnelles enregistrées</translation>
    </message>
    <message>
        <source>Storage node creation done</source>
        <translation>Nœud de stockage créé</translation>
    </message>
    <message>
        <source>Installation is running ...</source>
        <translation>Installation en cours ...</translation>
    </message>
    <message>
        <source>To proceed with Kelno installation you just have to select install button. A default storage node is going to be created for your group(s) with a predermined location.&lt;br&gt; However, if you want to set a specific location on a different folder or disk, click </source>
        <translation>Pour installer Kelno, il vous suffit de cliquer sur le bouton d&apos;installation. Un nœud de stockage par défaut va être créé pour votre ou vos groupes à un emplacement prédéterminé.&lt;br&gt; Cependant, si vous voulez choisir un autre emplacement, dans un autre dossier ou sur un autre disque, cliquez </translation>
    </message>
    <message>
        <source>here</source>
        <translation>ici</translation>
    </message>
    <message>
        <source> and browse to the right folder.&lt;br&gt;By default a personal encryption key will be generated and saved. Otherwise, you can use a specific passphrase for key generation or tune </source>
        <translation> et choisissez le dossier voulu.&lt;br&gt;Par défaut, une clé de chiffrement personnelle sera générée et enregistrée. Vous pouvez aussi utiliser une phrase secrète de votre choix pour générer la clé, ou régler vous-même le </translation>
    </message>
    <message>
        <source>encryption</source>
        <translation>chiffrement</translation>
    </message>
    <message>
        <source> behavior.</source>
        <translation> à votre convenance.</translation>
    </message>
    <message>
        <source>1. Machine declared </source>
        <translation>1. Machine déclarée </translation>
    </message>
    <message>
        <source>2. Certificate installed </source>
        <translation>2. Certificat installé </translation>
    </message>
    <message>
        <source>3. Retreived list of group </source>
        <translation>3. Liste des groupes récupérée </translation>
    </message>
    <message>
        <source>4. Personal security information saved</source>
        <translation>4. Informations de sécurité personnelles enregistrées</translation>
    </message>
    <message>
        <source>5. Storage node creation done</source>
        <translation>5. Nœud de stockage créé</translation>
    </message>
    <message>
        <source>Start install</source>
        <translation>Lancer l&apos;installation</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Emplacement :</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
    <message>
        <source>Capacity:</source>
        <translation>Capacité :</translation>
    </message>
    <message>
        <source>(ex: 5 GB)</source>
        <translation>(ex : 5 GB)</translation>
    </message>
    <message>
        <source>Your data will be encrypted before to be transfered to remote peer. A &apos;personal&apos; key is used for the encryption process. Please, enter a pass phrase to generate your encryption key. &lt;br&gt;A copy of this key can be stored with your Kelno account. It is used automatically for any restoration. You need to make sure to keep a copy of this pass phrase in case your machine becomes fully unavailable. For more information slide to </source>
        <translation>Vos données seront chiffrées avant d&apos;être transférées vers la machine distante. Une clé « personnelle » sert au chiffrement. Veuillez saisir une phrase secrète pour générer votre clé de chiffrement. &lt;br&gt;Une copie de cette clé peut être conservée avec votre compte Kelno. Elle est utilisée automatiquement pour toute restauration. Veillez à garder une copie de cette phrase secrète au cas où votre machine deviendrait totalement inaccessible. Pour plus d&apos;informations, rendez-vous sur </translation>
    </message>
    <message>
        <source>Encryption pass phrase:</source>
        <translation>Phrase secrète de chiffrement :</translation>
    </message>
    <message>
        <source>Confirm encryption pass phrase:</source>
        <translation>Confirmez la phrase secrète de chiffrement :</translation>
    </message>
    <message>
        <source>If you don&apos;t want to store a copy of your pass phrase with your Dorv account, uncheck the box bellow.&lt;/p&gt;</source>
        <translation>Si vous ne voulez pas conserver une copie de votre phrase secrète avec votre compte Kelno, décochez la case ci-dessous.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>If you want to store a copyonto your dorv account</source>
        <translation>Conserver une copie sur votre compte Kelno</translation>
    </message>
    <message>
        <source>The integrated scanning tool starts at the folder set in Root folder section. To tune selection filter of files to backup, go to the file section.</source>
        <translation>L&apos;outil d&apos;analyse intégré commence au dossier indiqué dans la section Dossier racine. Pour régler le filtre de sélection des fichiers à sauvegarder, allez dans la section Fichiers.</translation>
    </message>
    <message>
        <source>Storage configuration</source>
        <translation>Configuration du stockage</translation>
    </message>
    <message>
        <source>Encryption options</source>
        <translation>Options de chiffrement</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Crypt and conf comparaison failure</source>
        <translation>Échec de la comparaison entre la clé de chiffrement et la configuration</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
    <message>
        <source>The pass phrase is too long (1023 bytes at most)</source>
        <translation>La phrase secrète est trop longue (1023 octets au plus)</translation>
    </message>
    <message>
        <source>Please provide an absolute storage folder</source>
        <translation>Veuillez indiquer un chemin absolu pour le dossier de stockage</translation>
    </message>
    <message>
        <source>Machine already declared</source>
        <translation>Machine déjà déclarée</translation>
    </message>
    <message>
        <source>Group of </source>
        <translation>Groupe de </translation>
    </message>
    <message>
        <source>Default group created by the installation program</source>
        <translation>Groupe par défaut créé par le programme d&apos;installation</translation>
    </message>
    <message>
        <source>No storage group created</source>
        <translation>Aucun groupe de stockage créé</translation>
    </message>
    <message>
        <source>default for group</source>
        <translation>par défaut pour le groupe</translation>
    </message>
    <message>
        <source>default for the group</source>
        <translation>par défaut pour le groupe</translation>
    </message>
    <message>
        <source>Failed to update local hostid file</source>
        <translation>Impossible de mettre à jour le fichier local d&apos;identifiant de machine</translation>
    </message>
    <message>
        <source>You&apos;re server has been registered</source>
        <translation>Votre serveur a été enregistré</translation>
    </message>
    <message>
        <source>Wrong host id in hostid file</source>
        <translation>Identifiant de machine incorrect dans le fichier d&apos;identifiant</translation>
    </message>
    <message>
        <source>You&apos;re server is already registered</source>
        <translation>Votre serveur est déjà enregistré</translation>
    </message>
    <message>
        <source>Downloading security certificate...waiting</source>
        <translation>Téléchargement du certificat de sécurité...patientez</translation>
    </message>
    <message>
        <source>Security certificate has been installed</source>
        <translation>Le certificat de sécurité a été installé</translation>
    </message>
    <message>
        <source>Group list available</source>
        <translation>Liste des groupes disponible</translation>
    </message>
    <message>
        <source>Connexion parameters saved</source>
        <translation>Paramètres de connexion enregistrés</translation>
    </message>
    <message>
        <source>Failed to save encryption key</source>
        <translation>Impossible d&apos;enregistrer la clé de chiffrement</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Storage node created</source>
        <translation>Nœud de stockage créé</translation>
    </message>
    <message>
        <source>Retreiving newer connection values...wait</source>
        <translation>Récupération de nouveaux paramètres de connexion...patientez</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>Erreur interne</translation>
    </message>
    <message>
        <source>Group connection established</source>
        <translation>Connexion au groupe établie</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Installation failed</source>
        <translation>L&apos;installation a échoué</translation>
    </message>
    <message>
        <source>Installation is finished</source>
        <translation>L&apos;installation est terminée</translation>
    </message>
</context>
<context>
    <name>InstWrong</name>
    <message>
        <source>This machine is not your machine. You better configure Kelno on your own machine or use your &lt;a href=&quot;%1&quot;&gt; online kelno account.&lt;/a&gt;</source>
        <translation>Cette machine n&apos;est pas la vôtre. Configurez plutôt Kelno sur votre propre machine ou utilisez votre &lt;a href=&quot;%1&quot;&gt; compte Kelno en ligne.&lt;/a&gt;</translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Server (optional): If you want to specify </source>
        <translation>Serveur (facultatif) : si vous voulez indiquer </translation>
    </message>
    <message>
        <source>a server url</source>
        <translation>l&apos;adresse d&apos;un serveur</translation>
    </message>
    <message>
        <source>Welcome to Kelno.</source>
        <translation>Bienvenue dans Kelno.</translation>
    </message>
    <message>
        <source>https://kelno.example/register</source>
        <translation>https://kelno.example/register</translation>
    </message>
    <message>
        <source>You don&apos;t have a Kelno account yet?</source>
        <translation>Vous n&apos;avez pas encore de compte Kelno ?</translation>
    </message>
    <message>
        <source>https://kelno.example/password</source>
        <translation>https://kelno.example/password</translation>
    </message>
    <message>
        <source>Forgot your password?</source>
        <translation>Mot de passe oublié ?</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Groupe</translation>
    </message>
    <message>
        <source>Keep connection information</source>
        <translation>Mémoriser les informations de connexion</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Courriel</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Insert your email</source>
        <translation>Saisissez votre adresse électronique</translation>
    </message>
    <message>
        <source>Insert your account password</source>
        <translation>Saisissez le mot de passe de votre compte</translation>
    </message>
    <message>
        <source>Wrong connection information</source>
        <translation>Informations de connexion incorrectes</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connexion en cours</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>Erreur interne</translation>
    </message>
    <message>
        <source>Bad login</source>
        <translation>Identifiants incorrects</translation>
    </message>
    <message>
        <source>You&apos;re logged in</source>
        <translation>Vous êtes connecté</translation>
    </message>
    <message>
        <source>Retreiving newer connection values...wait</source>
        <translation>Récupération de nouveaux paramètres de connexion...patientez</translation>
    </message>
    <message>
        <source>Connection established</source>
        <translation>Connexion établie</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>RBrowserPage</name>
    <message>
        <source>Add selected items to your restore</source>
        <translation>Ajouter les éléments sélectionnés à votre restauration</translation>
    </message>
    <message>
        <source>Show lost files</source>
        <translation>Afficher les fichiers perdus</translation>
    </message>
    <message>
        <source>Show only saved files which have been removed from your machine</source>
        <translation>Afficher seulement les fichiers sauvegardés qui ont été supprimés de votre machine</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>Tout afficher</translation>
    </message>
    <message>
        <source>Show saved files</source>
        <translation>Afficher les fichiers sauvegardés</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Add current component</source>
        <translation>Ajouter l&apos;élément courant</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Select all components</source>
        <translation>Sélectionner tous les éléments</translation>
    </message>
    <message>
        <source>Unselect all</source>
        <translation>Tout désélectionner</translation>
    </message>
    <message>
        <source>Unselect all components</source>
        <translation>Désélectionner tous les éléments</translation>
    </message>
    <message>
        <source>There is no file available for this folder.</source>
        <translation>Aucun fichier n&apos;est disponible pour ce dossier.</translation>
    </message>
    <message>
        <source>My machine</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Ma machine</translation>
    </message>
    <message>
        <source>Host</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Hôte</translation>
    </message>
    <message>
        <source>All users</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Tous les utilisateurs</translation>
    </message>
    <message>
        <source>File folder</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>My account</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Mon compte</translation>
    </message>
    <message>
        <source>Looking for lost files</source>
        <translation>Recherche des fichiers perdus</translation>
    </message>
    <message>
        <source>No saved file is missing from this machine.</source>
        <translation>Aucun fichier sauvegardé ne manque sur cette machine.</translation>
    </message>
    <message>
        <source>Looking for lost files: %1 saved files read</source>
        <translation>Recherche des fichiers perdus : %1 fichiers sauvegardés lus</translation>
    </message>
    <message>
        <source>Looking for lost files: %1 saved files to look for</source>
        <translation>Recherche des fichiers perdus : %1 fichiers sauvegardés à chercher</translation>
    </message>
    <message>
        <source>The backup index could not be read</source>
        <translation>L&apos;index de sauvegarde n&apos;a pas pu être lu</translation>
    </message>
</context>
<context>
    <name>RNewPage</name>
    <message>
        <source>%1 is already restored with the folder %2</source>
        <translation>%1 est déjà restauré avec le dossier %2</translation>
    </message>
    <message>
        <source>%1 is already in the list: remove it first to restore the folder %2</source>
        <translation>%1 est déjà dans la liste : retirez-le d&apos;abord pour restaurer le dossier %2</translation>
    </message>
    <message>
        <source>My backup</source>
        <translation>Ma sauvegarde</translation>
    </message>
    <message>
        <source>Restore my data</source>
        <translation>Restaurer mes données</translation>
    </message>
    <message>
        <source>Add files or folders to restore</source>
        <translation>Ajouter des fichiers ou dossiers à restaurer</translation>
    </message>
    <message>
        <source>Components to restore</source>
        <translation>Éléments à restaurer</translation>
    </message>
    <message>
        <source>Versions</source>
        <translation>Versions</translation>
    </message>
    <message>
        <source>Modification</source>
        <translation>Modification</translation>
    </message>
    <message>
        <source>Select items to restore with &apos;Add files or folders to restore&apos; button above.</source>
        <translation>Choisissez les éléments à restaurer avec le bouton « Ajouter des fichiers ou dossiers à restaurer » ci-dessus.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Remove selected files</source>
        <translation>Retirer les fichiers sélectionnés</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Suivant &gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>The restore name will identify this job. Be sure to set a significant name.</source>
        <translation>Le nom de la restauration identifiera cette tâche. Choisissez un nom parlant.</translation>
    </message>
    <message>
        <source>Restore name:</source>
        <translation>Nom de la restauration :</translation>
    </message>
    <message>
        <source>Restore to the original path</source>
        <translation>Restaurer à l&apos;emplacement d&apos;origine</translation>
    </message>
    <message>
        <source>Restore to the following folder</source>
        <translation>Restaurer dans le dossier suivant</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
    <message>
        <source>Start restore</source>
        <translation>Lancer la restauration</translation>
    </message>
    <message>
        <source>Your restore is now started. Files will be restored as soon as the server hosting data is online. If you want more information about the running job </source>
        <translation>Votre restauration est lancée. Les fichiers seront restaurés dès que le serveur qui héberge les données sera en ligne. Pour plus d&apos;informations sur la tâche en cours, </translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
    <message>
        <source>click here</source>
        <translation>cliquez ici</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Restore creation wizard 1/2</source>
        <translation>Assistant de création de restauration 1/2</translation>
    </message>
    <message>
        <source>Restore creation wizard 2/2</source>
        <translation>Assistant de création de restauration 2/2</translation>
    </message>
    <message>
        <source>Restore </source>
        <translation>Restauration </translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Fichier :</translation>
    </message>
    <message>
        <source>Nb versions:</source>
        <translation>Nb de versions :</translation>
    </message>
    <message>
        <source>Last version:</source>
        <translation>Dernière version :</translation>
    </message>
    <message>
        <source>File size</source>
        <translation>Taille du fichier</translation>
    </message>
    <message>
        <source>No version available...</source>
        <translation>Aucune version disponible...</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Nothing to save</source>
        <translation>Rien à enregistrer</translation>
    </message>
    <message>
        <source>Please provide a valid path or restore to the original path</source>
        <translation>Veuillez indiquer un dossier valide ou restaurer à l&apos;emplacement d&apos;origine</translation>
    </message>
    <message>
        <source>Selected folder is invalid</source>
        <translation>Le dossier choisi n&apos;est pas valide</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Starting the restoration...</source>
        <translation>Lancement de la restauration...</translation>
    </message>
    <message>
        <source>Failed to retrieve file versions</source>
        <translation>Impossible de récupérer les versions du fichier</translation>
    </message>
    <message>
        <source>You have correctly loaded file versions</source>
        <translation>Les versions du fichier sont chargées</translation>
    </message>
    <message>
        <source>Starting restore failure</source>
        <translation>Échec du lancement de la restauration</translation>
    </message>
    <message>
        <source>Restore started</source>
        <translation>Restauration lancée</translation>
    </message>
</context>
<context>
    <name>RWBrowsePage</name>
    <message>
        <source>Pending</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En cours</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminée</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Inconnu</translation>
    </message>
    <message>
        <source>My backup</source>
        <translation>Ma sauvegarde</translation>
    </message>
    <message>
        <source>Restore my data</source>
        <translation>Restaurer mes données</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>New restore</source>
        <translation>Nouvelle restauration</translation>
    </message>
    <message>
        <source>Restore name</source>
        <translation>Nom de la restauration</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abandonner</translation>
    </message>
    <message>
        <source>Remove selected files</source>
        <translation>Retirer les fichiers sélectionnés</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informations</translation>
    </message>
    <message>
        <source>Empty restoration list</source>
        <translation>Liste des restaurations vide</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>La tâche</translation>
    </message>
    <message>
        <source>is</source>
        <translation>est</translation>
    </message>
    <message>
        <source>Start time:</source>
        <translation>Heure de début :</translation>
    </message>
    <message>
        <source>Completed:</source>
        <translation>Terminé :</translation>
    </message>
    <message>
        <source>Restored files:</source>
        <translation>Fichiers restaurés :</translation>
    </message>
    <message>
        <source>Errors:</source>
        <translation>Erreurs :</translation>
    </message>
    <message>
        <source>Restored volume:</source>
        <translation>Volume restauré :</translation>
    </message>
    <message>
        <source>Average speed:</source>
        <translation>Vitesse moyenne :</translation>
    </message>
    <message>
        <source>Abort the restore</source>
        <translation>Abandonner la restauration</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>You&apos;re going to abort the restoration job.</source>
        <translation>Vous allez abandonner la tâche de restauration.</translation>
    </message>
    <message>
        <source>Existing restore job</source>
        <translation>Tâches de restauration existantes</translation>
    </message>
    <message>
        <source>Loading restore jobs ...</source>
        <translation>Chargement des tâches de restauration ...</translation>
    </message>
    <message>
        <source>You don&apos;t have any running restore in this group. You can only restore files backed up in this group</source>
        <translation>Vous n&apos;avez aucune restauration en cours dans ce groupe. Vous ne pouvez restaurer que des fichiers sauvegardés dans ce groupe</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>n/d</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Failed to retreive job list</source>
        <translation>Impossible de récupérer la liste des tâches</translation>
    </message>
    <message>
        <source>Failed to retreive restoration job list</source>
        <translation>Impossible de récupérer la liste des tâches de restauration</translation>
    </message>
    <message>
        <source>Canceling restoration job failed</source>
        <translation>Échec de l&apos;abandon de la tâche de restauration</translation>
    </message>
    <message>
        <source>You have correctly canceled the restoration job</source>
        <translation>Vous avez bien abandonné la tâche de restauration</translation>
    </message>
    <message>
        <source>Failed to retrieve restoration info</source>
        <translation>Impossible de récupérer les informations de restauration</translation>
    </message>
    <message>
        <source>You have correctly loaded the restoration info</source>
        <translation>Les informations de restauration sont chargées</translation>
    </message>
    <message>
        <source>Remove the job &apos;</source>
        <translation>Supprimer la tâche &apos;</translation>
    </message>
</context>
<context>
    <name>ReconstDone</name>
    <message>
        <source>Your machine is now declared and available to store your group members data.</source>
        <translation>Votre machine est maintenant déclarée et disponible pour stocker les données des membres de votre groupe.</translation>
    </message>
</context>
<context>
    <name>ReconstKey</name>
    <message>
        <source>Kelno tries to retreive the original encryption key used for previous backups. If you saved a copy of your key on Kelno servers, you get it back here. If not you will be requested to recreate this key by giving the associated passphrase </source>
        <translation>Kelno essaie de retrouver la clé de chiffrement d&apos;origine utilisée pour les sauvegardes précédentes. Si vous avez confié une copie de votre clé aux serveurs Kelno, vous la récupérez ici. Sinon il vous sera demandé de recréer cette clé en donnant la phrase secrète associée </translation>
    </message>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
    <message>
        <source>(see here for more information)</source>
        <translation>(plus d&apos;informations ici)</translation>
    </message>
    <message>
        <source>. If you do not remember this passphrase, you will not be able to restore old backups, and you need to generate a new key fo future backups.</source>
        <translation>. Si vous ne vous souvenez pas de cette phrase secrète, vous ne pourrez pas restaurer les anciennes sauvegardes et il vous faudra une nouvelle clé pour les sauvegardes futures.</translation>
    </message>
    <message>
        <source>Key status</source>
        <translation>État de la clé</translation>
    </message>
    <message>
        <source>Passphrase:</source>
        <translation>Phrase secrète :</translation>
    </message>
    <message>
        <source>Check key</source>
        <translation>Vérifier la clé</translation>
    </message>
    <message>
        <source>Key value:</source>
        <translation>Valeur de la clé :</translation>
    </message>
    <message>
        <source>Reconstructing encryption key </source>
        <translation>Reconstruction de la clé de chiffrement </translation>
    </message>
    <message>
        <source>Can&apos;t save given key in local file.</source>
        <translation>Impossible d&apos;enregistrer la clé dans le fichier local.</translation>
    </message>
    <message>
        <source>Local key is valid</source>
        <translation>La clé locale est valide</translation>
    </message>
    <message>
        <source>Local key does exist and does correspond to the original.</source>
        <translation>La clé locale existe et correspond à l&apos;originale.</translation>
    </message>
    <message>
        <source>Saved key is valid</source>
        <translation>La clé sauvegardée est valide</translation>
    </message>
    <message>
        <source>Saved key does correspond to the original.</source>
        <translation>La clé sauvegardée correspond à l&apos;originale.</translation>
    </message>
    <message>
        <source>Local key does not exist or does not correspond to the original. Please insert the passphrase then press the &apos;check&apos; button</source>
        <translation>La clé locale n&apos;existe pas ou ne correspond pas à l&apos;originale. Saisissez la phrase secrète puis appuyez sur le bouton « Vérifier »</translation>
    </message>
    <message>
        <source>Current key does not correspond to the original. Please insert the correct passphrase then press the &apos;check&apos; button</source>
        <translation>Cette clé ne correspond pas à l&apos;originale. Saisissez la bonne phrase secrète puis appuyez sur le bouton « Vérifier »</translation>
    </message>
    <message>
        <source>Current key does correspond to the original.</source>
        <translation>Cette clé correspond à l&apos;originale.</translation>
    </message>
    <message>
        <source>No encryption key restored: this machine cannot back up until its key is restored</source>
        <translation>Aucune clé de chiffrement restaurée : cette machine ne peut pas sauvegarder tant que sa clé n&apos;est pas restaurée</translation>
    </message>
    <message>
        <source>create a new key below.</source>
        <translation>créez ci-dessous une nouvelle clé.</translation>
    </message>
    <message>
        <source>New key</source>
        <translation>Nouvelle clé</translation>
    </message>
    <message>
        <source>Files backed up with the original key can no longer be restored with a new key.</source>
        <translation>Les fichiers sauvegardés avec la clé d&apos;origine ne peuvent pas être restaurés avec une nouvelle clé.</translation>
    </message>
    <message>
        <source>New pass phrase:</source>
        <translation>Nouvelle phrase secrète :</translation>
    </message>
    <message>
        <source>Confirm new pass phrase:</source>
        <translation>Confirmez la phrase secrète :</translation>
    </message>
    <message>
        <source>Create a new key</source>
        <translation>Créer une nouvelle clé</translation>
    </message>
    <message>
        <source>Type the pass phrase of the new key in both fields.</source>
        <translation>Saisissez la phrase secrète de la nouvelle clé dans les deux champs.</translation>
    </message>
    <message>
        <source>The two pass phrases differ.</source>
        <translation>Les deux phrases secrètes diffèrent.</translation>
    </message>
    <message>
        <source>The new key could not be made.</source>
        <translation>La nouvelle clé n&apos;a pas pu être créée.</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Registering the new key...</source>
        <translation>Enregistrement de la nouvelle clé...</translation>
    </message>
    <message>
        <source>The new key could not be registered: %1</source>
        <translation>La nouvelle clé n&apos;a pas pu être enregistrée : %1</translation>
    </message>
    <message>
        <source>New key created</source>
        <translation>Nouvelle clé créée</translation>
    </message>
    <message>
        <source>A new key has been created for this machine. The files backed up with the original key can no longer be restored.</source>
        <translation>Une nouvelle clé a été créée pour cette machine. Les fichiers sauvegardés avec la clé d&apos;origine ne peuvent plus être restaurés.</translation>
    </message>
    <message>
        <source>To back up from this machine, %1</source>
        <translation>Pour sauvegarder depuis cette machine, %1</translation>
    </message>
    <message>
        <source>To back up from this machine, type the pass phrase of its original key above and press the &apos;check&apos; button; or put the original key file at %1 and start the installation again; or %2</source>
        <translation>Pour sauvegarder depuis cette machine, tapez ci-dessus la phrase secrète de sa clé d&apos;origine et appuyez sur le bouton &apos;check&apos; ; ou placez le fichier de la clé d&apos;origine en %1 et relancez l&apos;installation ; ou %2</translation>
    </message>
</context>
<context>
    <name>ReconstStart</name>
    <message>
        <source>https://kelno.example</source>
        <translation>https://kelno.example</translation>
    </message>
    <message>
        <source>Kelno is rebulding your machine. It goes throught few steps to fully restore Kelno environment. First, machine Kelno identity, then encryption keys, and finally required storage space. Please read carefully the instructions before jump to following pages. You can help yourself by visualizing online </source>
        <translation>Kelno reconstruit votre machine en quelques étapes pour restaurer entièrement l&apos;environnement Kelno : d&apos;abord l&apos;identité Kelno de la machine, puis les clés de chiffrement, enfin l&apos;espace de stockage nécessaire. Lisez attentivement les instructions avant de passer aux pages suivantes. Vous pouvez vous aider en consultant en ligne </translation>
    </message>
    <message>
        <source>installation guide</source>
        <translation>le guide d&apos;installation</translation>
    </message>
    <message>
        <source>or</source>
        <translation>ou</translation>
    </message>
    <message>
        <source>online FAQ.</source>
        <translation>la FAQ en ligne.</translation>
    </message>
    <message>
        <source>1. Machine identity reinstalled</source>
        <translation>1. Identité de la machine réinstallée</translation>
    </message>
    <message>
        <source>2. Certificate installed</source>
        <translation>2. Certificat installé</translation>
    </message>
    <message>
        <source>3. Group list updated</source>
        <translation>3. Liste des groupes mise à jour</translation>
    </message>
    <message>
        <source>Start here</source>
        <translation>Commencer ici</translation>
    </message>
    <message>
        <source>Reconstructing host</source>
        <translation>Reconstruction de la machine</translation>
    </message>
    <message>
        <source>Machine identify rebuilt</source>
        <translation>Identité de la machine reconstruite</translation>
    </message>
    <message>
        <source>Group list available</source>
        <translation>Liste des groupes disponible</translation>
    </message>
    <message>
        <source>Connexion parameters saved</source>
        <translation>Paramètres de connexion enregistrés</translation>
    </message>
    <message>
        <source>Downloading electronic certificate...please wait</source>
        <translation>Téléchargement du certificat électronique...patientez</translation>
    </message>
    <message>
        <source>Your electronic certificate has been rebuilt</source>
        <translation>Votre certificat électronique a été reconstruit</translation>
    </message>
</context>
<context>
    <name>ReconstStorage</name>
    <message>
        <source>Kelno check storage nodes availability and it rebuilds those missing. In that later case, only the configuration is rebuilt, data itself can&apos;t be restored. However, thanks to copy features copy of the data should be on the group machine network. Remember that your local storage nodes host friends data and not yours therefore you can restore personal data after this rebuilding process is completed.</source>
        <translation>Kelno vérifie la disponibilité des nœuds de stockage et reconstruit ceux qui manquent. Dans ce cas seule la configuration est reconstruite, les données elles-mêmes ne peuvent pas être restaurées ; grâce aux copies, elles devraient toutefois se trouver sur les machines du groupe. Vos nœuds de stockage locaux hébergent les données de vos amis et non les vôtres : vous pourrez restaurer vos données personnelles une fois cette reconstruction terminée.</translation>
    </message>
    <message>
        <source>Storage status</source>
        <translation>État du stockage</translation>
    </message>
    <message>
        <source>No existing storage found</source>
        <translation>Aucun stockage existant trouvé</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Stockage</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>Rebuild</source>
        <translation>Reconstruire</translation>
    </message>
    <message>
        <source>Reconstructing storage nodes</source>
        <translation>Reconstruction des nœuds de stockage</translation>
    </message>
    <message>
        <source>Storage node for the group &apos;</source>
        <translation>Le nœud de stockage du groupe &apos;</translation>
    </message>
    <message>
        <source>&apos; has been rebuilt.</source>
        <translation>&apos; a été reconstruit.</translation>
    </message>
    <message>
        <source>Storage node &apos;</source>
        <translation>Le nœud de stockage &apos;</translation>
    </message>
    <message>
        <source>&apos; could not be rebuilt. Storage path </source>
        <translation>&apos; n&apos;a pas pu être reconstruit. Le chemin de stockage </translation>
    </message>
    <message>
        <source> is not accessible</source>
        <translation> n&apos;est pas accessible</translation>
    </message>
    <message>
        <source>&apos; could not be rebuilt. Failed to create folder </source>
        <translation>&apos; n&apos;a pas pu être reconstruit. Impossible de créer le dossier </translation>
    </message>
    <message>
        <source>&apos; could is rebuilt. Failed to update storage configuration file.</source>
        <translation>&apos; est reconstruit. Impossible de mettre à jour le fichier de configuration du stockage.</translation>
    </message>
    <message>
        <source>Failed to update rebuild storage nodes</source>
        <translation>Échec de la reconstruction des nœuds de stockage</translation>
    </message>
    <message>
        <source>Storage nodes rebuilt</source>
        <translation>Nœuds de stockage reconstruits</translation>
    </message>
</context>
<context>
    <name>SCPage</name>
    <message>
        <source>Friend&apos;s albums</source>
        <translation>Albums des amis</translation>
    </message>
    <message>
        <source>My albums</source>
        <translation>Mes albums</translation>
    </message>
    <message>
        <source>New album</source>
        <translation>Nouvel album</translation>
    </message>
    <message>
        <source>Modify the album</source>
        <translation>Modifier l&apos;album</translation>
    </message>
    <message>
        <source>Import an album</source>
        <translation>Importer un album</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Trier par nom</translation>
    </message>
    <message>
        <source>Sort by status</source>
        <translation>Trier par état</translation>
    </message>
    <message>
        <source>Sort by files number</source>
        <translation>Trier par nombre de fichiers</translation>
    </message>
    <message>
        <source>Sort by size</source>
        <translation>Trier par taille</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Éléments</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message>
        <source>Total files</source>
        <translation>Nombre de fichiers</translation>
    </message>
    <message>
        <source>Album size</source>
        <translation>Taille de l&apos;album</translation>
    </message>
    <message>
        <source>Modify this album</source>
        <translation>Modifier cet album</translation>
    </message>
    <message>
        <source>Activate</source>
        <translation>Activer</translation>
    </message>
    <message>
        <source>Activate this album</source>
        <translation>Activer cet album</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete this album</source>
        <translation>Supprimer cet album</translation>
    </message>
    <message>
        <source>Update this album</source>
        <translation>Mettre à jour cet album</translation>
    </message>
    <message>
        <source>Tell your friends</source>
        <translation>Prévenir vos amis</translation>
    </message>
    <message>
        <source>Synchronize with devices</source>
        <translation>Synchroniser avec les appareils</translation>
    </message>
    <message>
        <source>Inactivate</source>
        <translation>Désactiver</translation>
    </message>
    <message>
        <source>Inactivate this album</source>
        <translation>Désactiver cet album</translation>
    </message>
    <message>
        <source>Please wait while loading album list</source>
        <translation>Veuillez patienter pendant le chargement de la liste des albums</translation>
    </message>
    <message>
        <source>Album&apos;s information</source>
        <translation>Informations sur l&apos;album</translation>
    </message>
    <message>
        <source>Users who subscribed to this album</source>
        <translation>Utilisateurs abonnés à cet album</translation>
    </message>
    <message>
        <source>What&apos;s next !</source>
        <translation>Et maintenant ?</translation>
    </message>
    <message>
        <source>Album size:</source>
        <translation>Taille de l&apos;album :</translation>
    </message>
    <message>
        <source>Creation date:</source>
        <translation>Date de création :</translation>
    </message>
    <message>
        <source>Last modification:</source>
        <translation>Dernière modification :</translation>
    </message>
    <message>
        <source>Pseudo</source>
        <translation>Pseudo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Subscribtion date</source>
        <translation>Date d&apos;abonnement</translation>
    </message>
    <message>
        <source>No one has subscribed to this album</source>
        <translation>Personne ne s&apos;est abonné à cet album</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>You&apos;re going to remove the album &apos;</source>
        <translation>Vous allez supprimer l&apos;album &apos;</translation>
    </message>
    <message>
        <source>&apos;.</source>
        <translation>&apos;.</translation>
    </message>
    <message>
        <source>Remove the album &apos;</source>
        <translation>Supprimer l&apos;album &apos;</translation>
    </message>
    <message>
        <source>Loading your albums...</source>
        <translation>Chargement de vos albums...</translation>
    </message>
    <message>
        <source>https://kelno.example/en/Kelno/account/invite?sendto=</source>
        <translation>https://kelno.example/en/Kelno/account/invite?sendto=</translation>
    </message>
    <message>
        <source>Hey! You are the only group member. To share your photos or your videos with your friends you should &lt;b&gt;invite them to join you in your group&lt;/b&gt;. So, invite them right now </source>
        <translation>Eh ! Vous êtes le seul membre du groupe. Pour partager vos photos ou vos vidéos avec vos amis, &lt;b&gt;invitez-les à vous rejoindre dans votre groupe&lt;/b&gt;. Invitez-les dès maintenant </translation>
    </message>
    <message>
        <source>by clicking on this link.</source>
        <translation>en cliquant sur ce lien.</translation>
    </message>
    <message>
        <source>Drop a message to &lt;b&gt;your friends&lt;/b&gt; to let them know they are welcome &lt;b&gt;to subscribe to your albums&lt;/b&gt;. Select the album, open the contextual menu (right button click) and select &apos;tell to your friends&apos;.</source>
        <translation>Envoyez un message à &lt;b&gt;vos amis&lt;/b&gt; pour leur faire savoir qu&apos;ils peuvent &lt;b&gt;s&apos;abonner à vos albums&lt;/b&gt;. Choisissez l&apos;album, ouvrez le menu contextuel (clic droit) et choisissez « Prévenir vos amis ».</translation>
    </message>
    <message>
        <source>You have not created an album in this group yet. To share with your friends, you should create an album and insert your photos and videos. Feel free to create several albums organizing them by topic.</source>
        <translation>Vous n&apos;avez pas encore créé d&apos;album dans ce groupe. Pour partager avec vos amis, créez un album et ajoutez-y vos photos et vos vidéos. N&apos;hésitez pas à créer plusieurs albums, classés par thème.</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fichiers</translation>
    </message>
    <message>
        <source> file</source>
        <translation> fichier</translation>
    </message>
    <message>
        <source> files</source>
        <translation> fichiers</translation>
    </message>
    <message>
        <source>Loading subscribers list...</source>
        <translation>Chargement de la liste des abonnés...</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Supression of the album failed</source>
        <translation>La suppression de l&apos;album a échoué</translation>
    </message>
    <message>
        <source>You have correctly removed the album</source>
        <translation>Vous avez bien supprimé l&apos;album</translation>
    </message>
    <message>
        <source>Album creation failed</source>
        <translation>La création de l&apos;album a échoué</translation>
    </message>
</context>
<context>
    <name>SMPage</name>
    <message>
        <source>%1 is already in the album with the folder %2</source>
        <translation>%1 est déjà dans l&apos;album avec le dossier %2</translation>
    </message>
    <message>
        <source>%1 is already in the album: remove it first to add the folder %2</source>
        <translation>%1 est déjà dans l&apos;album : retirez-le d&apos;abord pour ajouter le dossier %2</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Suivant &gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Album creation wizard</source>
        <translation>Assistant de création d&apos;album</translation>
    </message>
    <message>
        <source>Album creation wizard : &apos;</source>
        <translation>Assistant de création d&apos;album : &apos;</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Picasa album</source>
        <translation>Album Picasa</translation>
    </message>
    <message>
        <source>Save modification</source>
        <translation>Enregistrer les modifications</translation>
    </message>
    <message>
        <source>You grant access to this abum to other users of the group. Rights defined for the whole group are applied to everyone in this group. However, if you set specific rights to a user, those rights have priority over default rights.</source>
        <translation>Vous donnez accès à cet album aux autres utilisateurs du groupe. Les droits définis pour tout le groupe s&apos;appliquent à chacun de ses membres. Cependant, si vous donnez des droits particuliers à un utilisateur, ces droits l&apos;emportent sur les droits par défaut.</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Utilisateurs</translation>
    </message>
    <message>
        <source>Please wait while loading rights</source>
        <translation>Veuillez patienter pendant le chargement des droits</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Rights granted to user </source>
        <translation>Droits accordés à l&apos;utilisateur </translation>
    </message>
    <message>
        <source>Default rights :</source>
        <translation>Droits par défaut :</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tous</translation>
    </message>
    <message>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
    <message>
        <source>Readable</source>
        <translation>Lisible</translation>
    </message>
    <message>
        <source>Writable</source>
        <translation>Modifiable</translation>
    </message>
    <message>
        <source>Add specific rights</source>
        <translation>Ajouter des droits particuliers</translation>
    </message>
    <message>
        <source>Add specific rights to a user. Readable rights allow your friend to subscribe to your album, while visible rights allow to see the album but not to subscribe.</source>
        <translation>Ajoutez des droits particuliers à un utilisateur. Le droit de lecture permet à votre ami de s&apos;abonner à votre album, le droit de visibilité lui permet de voir l&apos;album sans pouvoir s&apos;y abonner.</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Default rights granted to the </source>
        <translation>Droits accordés par défaut au </translation>
    </message>
    <message>
        <source>Remove specific rights for this user</source>
        <translation>Retirer les droits particuliers de cet utilisateur</translation>
    </message>
    <message>
        <source>Notify</source>
        <translation>Prévenir</translation>
    </message>
    <message>
        <source>You&apos;re going to inform your friends already registered in this group about this album. A default message is sent by email, but you can also write your own. To notify all the group check the &apos;group&apos; checkbox. To inform only some users check their associated checkbox.</source>
        <translation>Vous allez informer de cet album vos amis déjà inscrits dans ce groupe. Un message par défaut est envoyé par courriel, mais vous pouvez aussi écrire le vôtre. Pour prévenir tout le groupe, cochez la case « groupe ». Pour n&apos;informer que certains utilisateurs, cochez leur case.</translation>
    </message>
    <message>
        <source>Authorized users</source>
        <translation>Utilisateurs autorisés</translation>
    </message>
    <message>
        <source>There is no item !</source>
        <translation>Il n&apos;y a aucun élément !</translation>
    </message>
    <message>
        <source>Your message:</source>
        <translation>Votre message :</translation>
    </message>
    <message>
        <source> Insert your message here </source>
        <translation> Écrivez votre message ici </translation>
    </message>
    <message>
        <source>by email</source>
        <translation>par courriel</translation>
    </message>
    <message>
        <source>by a message on their Kelno account</source>
        <translation>par un message sur leur compte Kelno</translation>
    </message>
    <message>
        <source>https://kelno.example/en/Kelno/account/invite?sendto=</source>
        <translation>https://kelno.example/en/Kelno/account/invite?sendto=</translation>
    </message>
    <message>
        <source>Feel free </source>
        <translation>N&apos;hésitez pas à </translation>
    </message>
    <message>
        <source>to invite a friend</source>
        <translation>inviter un ami</translation>
    </message>
    <message>
        <source> to join you in this group.</source>
        <translation> à vous rejoindre dans ce groupe.</translation>
    </message>
    <message>
        <source>Notifying friends</source>
        <translation>Prévenir des amis</translation>
    </message>
    <message>
        <source>Notifying friends: &apos;</source>
        <translation>Prévenir des amis : &apos;</translation>
    </message>
    <message>
        <source>Your group</source>
        <translation>Votre groupe</translation>
    </message>
    <message>
        <source>Add files or folders</source>
        <translation>Ajouter des fichiers ou dossiers</translation>
    </message>
    <message>
        <source>Modify rights access</source>
        <translation>Modifier les droits d&apos;accès</translation>
    </message>
    <message>
        <source>Tell your friends</source>
        <translation>Prévenir vos amis</translation>
    </message>
    <message>
        <source>Update your album</source>
        <translation>Mettre à jour votre album</translation>
    </message>
    <message>
        <source>Album :</source>
        <translation>Album :</translation>
    </message>
    <message>
        <source>Add comment</source>
        <translation>Ajouter un commentaire</translation>
    </message>
    <message>
        <source>Activate this album</source>
        <translation>Activer cet album</translation>
    </message>
    <message>
        <source>Automatic update</source>
        <translation>Mise à jour automatique</translation>
    </message>
    <message>
        <source>Collaborative album</source>
        <translation>Album collaboratif</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>View content</source>
        <translation>Voir le contenu</translation>
    </message>
    <message>
        <source>View file</source>
        <translation>Voir le fichier</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>The group daemon refused the request</source>
        <translation>Le service du groupe a refusé la demande</translation>
    </message>
    <message>
        <source>Album modification failed</source>
        <translation>La modification de l&apos;album a échoué</translation>
    </message>
    <message>
        <source>The folder %1 is not shared: it holds Kelno&apos;s own folder (its keys and settings)</source>
        <translation>Le dossier %1 n&apos;est pas partagé : il contient le dossier de Kelno (ses clés et ses réglages)</translation>
    </message>
    <message>
        <source>Album modification succeed</source>
        <translation>L&apos;album a bien été modifié</translation>
    </message>
    <message>
        <source>Album creation failed</source>
        <translation>La création de l&apos;album a échoué</translation>
    </message>
    <message>
        <source>failed to retreive album content</source>
        <translation>impossible de récupérer le contenu de l&apos;album</translation>
    </message>
    <message>
        <source>failed to retreive album rights</source>
        <translation>impossible de récupérer les droits de l&apos;album</translation>
    </message>
    <message>
        <source>Failed to modify album rights</source>
        <translation>Impossible de modifier les droits de l&apos;album</translation>
    </message>
    <message>
        <source>You have successfuly modified album rights</source>
        <translation>Vous avez bien modifié les droits de l&apos;album</translation>
    </message>
    <message>
        <source>Album activation failed</source>
        <translation>L&apos;activation de l&apos;album a échoué</translation>
    </message>
    <message>
        <source>Album notification failed</source>
        <translation>La notification de l&apos;album a échoué</translation>
    </message>
    <message>
        <source>You have successfully scanned album content</source>
        <translation>Le contenu de l&apos;album a bien été analysé</translation>
    </message>
    <message>
        <source>Kelno failed to scan album content</source>
        <translation>Kelno n&apos;a pas pu analyser le contenu de l&apos;album</translation>
    </message>
    <message>
        <source>Kelno failed to create the album</source>
        <translation>Kelno n&apos;a pas pu créer l&apos;album</translation>
    </message>
    <message>
        <source>You have successfully created the album</source>
        <translation>Vous avez bien créé l&apos;album</translation>
    </message>
    <message>
        <source>Import &gt;</source>
        <translation>Importer &gt;</translation>
    </message>
    <message>
        <source>Analyze</source>
        <translation>Analyser</translation>
    </message>
    <message>
        <source>List of detected albums:</source>
        <translation>Liste des albums détectés :</translation>
    </message>
    <message>
        <source>Album name</source>
        <translation>Nom de l&apos;album</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fichiers</translation>
    </message>
    <message>
        <source>Select the application you want to import from and start analyzing.</source>
        <translation>Choisissez l&apos;application depuis laquelle vous voulez importer et lancez l&apos;analyse.</translation>
    </message>
    <message>
        <source>Components</source>
        <translation>Éléments</translation>
    </message>
    <message>
        <source>List of files in the album</source>
        <translation>Liste des fichiers de l&apos;album</translation>
    </message>
    <message>
        <source>Import album from an application</source>
        <translation>Importer un album depuis une application</translation>
    </message>
    <message>
        <source>Kelno does not detect any album to import from the selected application.</source>
        <translation>Kelno n&apos;a détecté aucun album à importer depuis l&apos;application choisie.</translation>
    </message>
    <message>
        <source>Kelno does not detect any album</source>
        <translation>Kelno n&apos;a détecté aucun album</translation>
    </message>
    <message>
        <source>File folder</source>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>You&apos;re going to create a new album available for the other group members. By default, this album is activated when the creation is completed.</source>
        <translation>Vous allez créer un nouvel album accessible aux autres membres du groupe. Par défaut, cet album est activé dès la fin de sa création.</translation>
    </message>
    <message>
        <source>Album name:</source>
        <translation>Nom de l&apos;album :</translation>
    </message>
    <message>
        <source>If you unchecked the &lt;b&gt;activate&lt;/b&gt; checkbox, this album remains unavailable for the others until you turn on this option. </source>
        <translation>Si vous décochez la case &lt;b&gt;activer&lt;/b&gt;, cet album reste inaccessible aux autres tant que vous n&apos;activez pas cette option. </translation>
    </message>
    <message>
        <source>If you select &lt;b&gt;automatic update&lt;/b&gt;, then Kelno updates album content for all changes occuring to selected files or folders (file modification or new files).</source>
        <translation>Si vous choisissez la &lt;b&gt;mise à jour automatique&lt;/b&gt;, Kelno met à jour le contenu de l&apos;album à chaque changement des fichiers ou dossiers choisis (fichiers modifiés ou nouveaux fichiers).</translation>
    </message>
    <message>
        <source>Please, give a name to your album</source>
        <translation>Veuillez donner un nom à votre album</translation>
    </message>
    <message>
        <source>Visualize &gt;</source>
        <translation>Visualiser &gt;</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete this component</source>
        <translation>Supprimer cet élément</translation>
    </message>
    <message>
        <source>Set as default image</source>
        <translation>Définir comme image par défaut</translation>
    </message>
    <message>
        <source>Set as default image for this album</source>
        <translation>Définir comme image par défaut de cet album</translation>
    </message>
    <message>
        <source>Show content</source>
        <translation>Afficher le contenu</translation>
    </message>
    <message>
        <source>You need to build this album by adding files you want to share (&apos;Add files or folder&apos; button above). You can whatever select folders containing multimedia files (photos, videos,..), select files directly or both.</source>
        <translation>Constituez cet album en ajoutant les fichiers que vous voulez partager (bouton « Ajouter des fichiers ou dossiers » ci-dessus). Vous pouvez choisir des dossiers contenant des fichiers multimédia (photos, vidéos,..), choisir directement des fichiers, ou les deux.</translation>
    </message>
    <message>
        <source>My albums</source>
        <translation>Mes albums</translation>
    </message>
    <message>
        <source>Album is active</source>
        <translation>L&apos;album est actif</translation>
    </message>
    <message>
        <source>Album is not active</source>
        <translation>L&apos;album n&apos;est pas actif</translation>
    </message>
    <message>
        <source>Autosync is enabled</source>
        <translation>La synchronisation automatique est activée</translation>
    </message>
    <message>
        <source>Autosync is disabled</source>
        <translation>La synchronisation automatique est désactivée</translation>
    </message>
    <message>
        <source>My album &apos;</source>
        <translation>Mon album &apos;</translation>
    </message>
    <message>
        <source>Collaborative album &apos;</source>
        <translation>Album collaboratif &apos;</translation>
    </message>
    <message>
        <source>Send miniatures</source>
        <translation>Envoyer les miniatures</translation>
    </message>
    <message>
        <source>File sent</source>
        <translation>Fichier envoyé</translation>
    </message>
    <message>
        <source>Image sent</source>
        <translation>Image envoyée</translation>
    </message>
    <message>
        <source>There is no file in this album !</source>
        <translation>Il n&apos;y a aucun fichier dans cet album !</translation>
    </message>
    <message>
        <source>Failed to scan current album</source>
        <translation>Impossible d&apos;analyser l&apos;album en cours</translation>
    </message>
    <message>
        <source>Sent photo miniature for </source>
        <translation>Miniature de photo envoyée pour </translation>
    </message>
    <message>
        <source>Terminate</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>You have created a new album. By default, album access is granted to all group members which is normally behavior you expect. However, to fine tune rights access, use &apos;Modify right access&apos; option.</source>
        <translation>Vous avez créé un nouvel album. Par défaut, tous les membres du groupe ont accès à l&apos;album, ce qui est normalement le comportement attendu. Pour affiner les droits d&apos;accès, utilisez l&apos;option « Modifier les droits d&apos;accès ».</translation>
    </message>
    <message>
        <source>Inform by email authorized friends</source>
        <translation>Prévenir par courriel les amis autorisés</translation>
    </message>
    <message>
        <source>You have created album &apos;</source>
        <translation>Vous avez créé l&apos;album &apos;</translation>
    </message>
    <message>
        <source>&apos;. By default, album access is granted to all group members which is normally behavior you expect. However, to fine tune rights access, use &apos;Modify right access&apos; option.</source>
        <translation>&apos;. Par défaut, tous les membres du groupe ont accès à l&apos;album, ce qui est normalement le comportement attendu. Pour affiner les droits d&apos;accès, utilisez l&apos;option « Modifier les droits d&apos;accès ».</translation>
    </message>
    <message>
        <source>You have modified album &apos;</source>
        <translation>Vous avez modifié l&apos;album &apos;</translation>
    </message>
    <message>
        <source>This component does not exist or it is not accessible</source>
        <translation>Cet élément n&apos;existe pas ou n&apos;est pas accessible</translation>
    </message>
</context>
<context>
    <name>SSPage</name>
    <message>
        <source>Friend&apos;s albums</source>
        <translation>Albums des amis</translation>
    </message>
    <message>
        <source>My albums</source>
        <translation>Mes albums</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Subscribe</source>
        <translation>S&apos;abonner</translation>
    </message>
    <message>
        <source>Invite a friend</source>
        <translation>Inviter un ami</translation>
    </message>
    <message>
        <source>https://kelno.example/en/Kelno/account/invite?sendto=</source>
        <translation>https://kelno.example/en/Kelno/account/invite?sendto=</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>When you subscribes to an album, files are stored in the default path.</source>
        <translation>Quand vous vous abonnez à un album, les fichiers sont enregistrés dans l&apos;emplacement par défaut.</translation>
    </message>
    <message>
        <source>Default location:</source>
        <translation>Emplacement par défaut :</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Parcourir...</translation>
    </message>
    <message>
        <source>To limit downloaded volume when subscribing to group albums.</source>
        <translation>Pour limiter le volume téléchargé lors des abonnements aux albums du groupe.</translation>
    </message>
    <message>
        <source>Maximum of files per album:</source>
        <translation>Nombre maximal de fichiers par album :</translation>
    </message>
    <message>
        <source>Size allowed for all albums:</source>
        <translation>Taille permise pour l&apos;ensemble des albums :</translation>
    </message>
    <message>
        <source>(ie: 300 MB)</source>
        <translation>(ex : 300 MB)</translation>
    </message>
    <message>
        <source>Activate subscription</source>
        <translation>Activer l&apos;abonnement</translation>
    </message>
    <message>
        <source>Receive changes automatically</source>
        <translation>Recevoir les modifications automatiquement</translation>
    </message>
    <message>
        <source>I want to add files to this album</source>
        <translation>Je veux ajouter des fichiers à cet album</translation>
    </message>
    <message>
        <source>Specify album destination folder on your machine</source>
        <translation>Indiquez le dossier de destination de l&apos;album sur votre machine</translation>
    </message>
    <message>
        <source>Your default destination path is &lt;b&gt;</source>
        <translation>Votre dossier de destination par défaut est &lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;/b&gt;.To specify an other path uncheck &apos;use default path&apos; checkbox.</source>
        <translation>&lt;/b&gt;. Pour indiquer un autre dossier, décochez la case « Utiliser l&apos;emplacement par défaut ».</translation>
    </message>
    <message>
        <source>Use default path</source>
        <translation>Utiliser l&apos;emplacement par défaut</translation>
    </message>
    <message>
        <source>You&apos;re going to subscribe to an album. Uploaded files will be received into the default folder. Otherwise, specify a path below.</source>
        <translation>Vous allez vous abonner à un album. Les fichiers envoyés seront reçus dans le dossier par défaut. Sinon, indiquez un dossier ci-dessous.</translation>
    </message>
    <message>
        <source>You&apos;re going to modify album subscription.</source>
        <translation>Vous allez modifier l&apos;abonnement à l&apos;album.</translation>
    </message>
    <message>
        <source>Terminate</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>You have successfully subscribed to an album. Kelno will retrieve album content as soon as owner&apos;s machine is online.  A notification email will be sent to you.</source>
        <translation>Vous êtes abonné à un album. Kelno récupérera le contenu de l&apos;album dès que la machine de son propriétaire sera en ligne.  Un courriel de notification vous sera envoyé.</translation>
    </message>
    <message>
        <source>Unsubscribe</source>
        <translation>Se désabonner</translation>
    </message>
    <message>
        <source>You&apos;re going to unsubscribe from the album. </source>
        <translation>Vous allez vous désabonner de l&apos;album. </translation>
    </message>
    <message>
        <source>Subscription to album &apos;</source>
        <translation>Abonnement à l&apos;album &apos;</translation>
    </message>
    <message>
        <source>Unknown name</source>
        <translation>Nom inconnu</translation>
    </message>
    <message>
        <source>Please provide a valid path or select default path</source>
        <translation>Veuillez indiquer un dossier valide ou choisir l&apos;emplacement par défaut</translation>
    </message>
    <message>
        <source>Selected folder is invalid</source>
        <translation>Le dossier choisi n&apos;est pas valide</translation>
    </message>
    <message>
        <source>You have successfully subscribed to the album &apos;&lt;b&gt;</source>
        <translation>Vous êtes abonné à l&apos;album &apos;&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;/b&gt;&apos;. Kelno will retrieve album content as soon as owner&apos;s machine is online.  A notification email will be sent to you.</source>
        <translation>&lt;/b&gt;&apos;. Kelno récupérera le contenu de l&apos;album dès que la machine de son propriétaire sera en ligne.  Un courriel de notification vous sera envoyé.</translation>
    </message>
    <message>
        <source>Unsubscription from album &apos;</source>
        <translation>Désabonnement de l&apos;album &apos;</translation>
    </message>
    <message>
        <source>You&apos;re going to unsubscribe from the album &apos;&lt;b&gt;</source>
        <translation>Vous allez vous désabonner de l&apos;album &apos;&lt;b&gt;</translation>
    </message>
    <message>
        <source>Manage album subscription &apos;</source>
        <translation>Gérer l&apos;abonnement à l&apos;album &apos;</translation>
    </message>
    <message>
        <source>Change global sharing options</source>
        <translation>Modifier les options générales de partage</translation>
    </message>
    <message>
        <source>Component</source>
        <translation>Élément</translation>
    </message>
    <message>
        <source>active</source>
        <translation>actif</translation>
    </message>
    <message>
        <source>nb files</source>
        <translation>nb fichiers</translation>
    </message>
    <message>
        <source>total size</source>
        <translation>taille totale</translation>
    </message>
    <message>
        <source>Album content</source>
        <translation>Contenu de l&apos;album</translation>
    </message>
    <message>
        <source>Manage subscription</source>
        <translation>Gérer l&apos;abonnement</translation>
    </message>
    <message>
        <source>Synchronize with devices</source>
        <translation>Synchroniser avec les appareils</translation>
    </message>
    <message>
        <source>Please wait while loading albums</source>
        <translation>Veuillez patienter pendant le chargement des albums</translation>
    </message>
    <message>
        <source>Album size:</source>
        <translation>Taille de l&apos;album :</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>État :</translation>
    </message>
    <message>
        <source>Creation date:</source>
        <translation>Date de création :</translation>
    </message>
    <message>
        <source>Last modification:</source>
        <translation>Dernière modification :</translation>
    </message>
    <message>
        <source>Subscribtion date:</source>
        <translation>Date d&apos;abonnement :</translation>
    </message>
    <message>
        <source>Albums of the group</source>
        <translation>Albums du groupe</translation>
    </message>
    <message>
        <source>Loading albums of the group</source>
        <translation>Chargement des albums du groupe</translation>
    </message>
    <message>
        <source>Hey! You are the only group member. To share your photos or your videos with your friends you should invite them to join you in your group. So, invite them right now by clicking on the shortcut above.</source>
        <translation>Eh ! Vous êtes le seul membre du groupe. Pour partager vos photos ou vos vidéos avec vos amis, invitez-les à vous rejoindre dans votre groupe. Invitez-les dès maintenant en cliquant sur le raccourci ci-dessus.</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fichiers</translation>
    </message>
    <message>
        <source>Only collaborative albums</source>
        <translation>Seulement les albums collaboratifs</translation>
    </message>
    <message>
        <source> files downloaded on </source>
        <translation> fichiers téléchargés sur </translation>
    </message>
    <message>
        <source>subscribed</source>
        <translation>abonné</translation>
    </message>
    <message>
        <source>files</source>
        <translation>fichiers</translation>
    </message>
    <message>
        <source>not subscribed</source>
        <translation>non abonné</translation>
    </message>
    <message>
        <source>This user does not grant access to his personal information in this group</source>
        <translation>Cet utilisateur ne donne pas accès à ses informations personnelles dans ce groupe</translation>
    </message>
    <message>
        <source>This user (%1) has not created an album for you</source>
        <translation>Cet utilisateur (%1) n&apos;a pas créé d&apos;album pour vous</translation>
    </message>
    <message>
        <source>This user has not created an album for you</source>
        <translation>Cet utilisateur n&apos;a pas créé d&apos;album pour vous</translation>
    </message>
    <message>
        <source>Kelno album</source>
        <translation>Album Kelno</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>You have been correctly subscribed to the album</source>
        <translation>Vous êtes bien abonné à l&apos;album</translation>
    </message>
    <message>
        <source>You have been correctly unsubscribed from the album</source>
        <translation>Vous êtes bien désabonné de l&apos;album</translation>
    </message>
    <message>
        <source>You have correctly modified the album</source>
        <translation>Vous avez bien modifié l&apos;album</translation>
    </message>
    <message>
        <source>You have been correctly modify album synchro</source>
        <translation>Vous avez bien modifié la synchronisation de l&apos;album</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Type :</translation>
    </message>
    <message>
        <source>Master machine:</source>
        <translation>Machine maître :</translation>
    </message>
    <message>
        <source>To register &lt;a href=&quot;devices&quot;&gt;a new device or to modify&lt;/a&gt; the configuration of an existing device.</source>
        <translation>Pour enregistrer &lt;a href=&quot;devices&quot;&gt;un nouvel appareil ou modifier&lt;/a&gt; la configuration d&apos;un appareil existant.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Appareils</translation>
    </message>
    <message>
        <source>There is no registered device. You can register a device by following the link available on the right side on the screen. </source>
        <translation>Il n&apos;y a aucun appareil enregistré. Vous pouvez enregistrer un appareil en suivant le lien situé à droite de l&apos;écran. </translation>
    </message>
    <message>
        <source>Synchronizing album &apos;</source>
        <translation>Synchronisation de l&apos;album &apos;</translation>
    </message>
    <message>
        <source>Loading devices list</source>
        <translation>Chargement de la liste des appareils</translation>
    </message>
</context>
<context>
    <name>SVPage</name>
    <message>
        <source>%1 of the album&apos;s %2 files are on this machine: the others are still to come</source>
        <translation>%1 des %2 fichiers de l&apos;album sont sur cette machine : les autres sont encore à venir</translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation>Partage</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Please wait while loading files.</source>
        <translation>Veuillez patienter pendant le chargement des fichiers.</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Taille :</translation>
    </message>
    <message>
        <source>Files:</source>
        <translation>Fichiers :</translation>
    </message>
    <message>
        <source>Creation:</source>
        <translation>Création :</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>État :</translation>
    </message>
    <message>
        <source>Owner:</source>
        <translation>Propriétaire :</translation>
    </message>
    <message>
        <source>Group:</source>
        <translation>Groupe :</translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation>Commentaire :</translation>
    </message>
    <message>
        <source>Loading album</source>
        <translation>Chargement de l&apos;album</translation>
    </message>
    <message>
        <source>Album &apos;</source>
        <translation>Album &apos;</translation>
    </message>
    <message>
        <source>subscribed</source>
        <translation>abonné</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;subscribe&quot;&gt;subscribe to this album&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;subscribe&quot;&gt;s&apos;abonner à cet album&lt;/a&gt;</translation>
    </message>
    <message>
        <source>There is no file in this album.</source>
        <translation>Il n&apos;y a aucun fichier dans cet album.</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>You have correctly modified the album</source>
        <translation>Vous avez bien modifié l&apos;album</translation>
    </message>
    <message>
        <source>You have successfully downloaded album content</source>
        <translation>Le contenu de l&apos;album est téléchargé</translation>
    </message>
    <message>
        <source>The album&apos;s files are listed: subscribe to it to receive them</source>
        <translation>Les fichiers de l&apos;album sont listés : abonnez-vous pour les recevoir</translation>
    </message>
    <message>
        <source>Kelno failed to download album content</source>
        <translation>Kelno n&apos;a pas pu télécharger le contenu de l&apos;album</translation>
    </message>
</context>
<context>
    <name>ScanPage</name>
    <message>
        <source>Automatic scanning tool</source>
        <translation>Outil d&apos;analyse automatique</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Add selected items in list below to your backups&lt;br&gt;</source>
        <translation>Ajouter à vos sauvegardes les éléments sélectionnés dans la liste ci-dessous&lt;br&gt;</translation>
    </message>
    <message>
        <source>Start scan</source>
        <translation>Lancer l&apos;analyse</translation>
    </message>
    <message>
        <source>Start or stop the analysis of your system to detect eligible files and(or) folders&lt;br&gt;</source>
        <translation>Lancer ou arrêter l&apos;analyse de votre système pour détecter les fichiers et (ou) dossiers éligibles&lt;br&gt;</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Fine tune search criterias applied to the automatic scanning&lt;br&gt;</source>
        <translation>Affiner les critères de recherche appliqués à l&apos;analyse automatique&lt;br&gt;</translation>
    </message>
    <message>
        <source>Name</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Type</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Type</translation>
    </message>
    <message>
        <source>Add to your backups</source>
        <translation>Ajouter à vos sauvegardes</translation>
    </message>
    <message>
        <source>Add select items to your backups</source>
        <translation>Ajouter les éléments sélectionnés à vos sauvegardes</translation>
    </message>
    <message>
        <source>Advanced option</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Option avancée</translation>
    </message>
    <message>
        <source>Configure scanning options</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Configurer les options d&apos;analyse</translation>
    </message>
    <message>
        <source>There is no file in this foder. You can fine tune research criterias by opening options screen.</source>
        <translation>Il n&apos;y a aucun fichier dans ce dossier. Vous pouvez affiner les critères de recherche dans l&apos;écran des options.</translation>
    </message>
    <message>
        <source>The integrated scanning tool starts the search process at the folder specified below. To fine tune selection filter of files to backup, see &apos;filer zone&apos; below.If you want to apply these criterias to the automatic backup then check the box titled &apos;Use file selection criteria as default backup options&apos;.</source>
        <translation>L&apos;outil d&apos;analyse intégré commence la recherche au dossier indiqué ci-dessous. Pour affiner le filtre de sélection des fichiers à sauvegarder, voir la « zone de filtre » ci-dessous. Si vous voulez appliquer ces critères à la sauvegarde automatique, cochez la case « Utiliser les critères de sélection comme options de sauvegarde par défaut ».</translation>
    </message>
    <message>
        <source>Select your searching folder :</source>
        <translation>Choisissez le dossier de recherche :</translation>
    </message>
    <message>
        <source>entire machine</source>
        <translation>toute la machine</translation>
    </message>
    <message>
        <source>all users accounts</source>
        <translation>les comptes de tous les utilisateurs</translation>
    </message>
    <message>
        <source>only my account</source>
        <translation>seulement mon compte</translation>
    </message>
    <message>
        <source>scan folder</source>
        <translation>dossier à analyser</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Parcourir...</translation>
    </message>
    <message>
        <source>You specify files size limits to prevent very small files or big files to be backed up (allowed units are &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; and &lt;b&gt;GB&lt;/b&gt;). To select an unlimited maximum file size you set the value &apos;0 KB&apos; (zero) into the maximum size edition field below.</source>
        <translation>Vous indiquez des limites de taille pour éviter de sauvegarder des fichiers très petits ou très gros (unités permises : &lt;b&gt;KB&lt;/b&gt;, &lt;b&gt;MB&lt;/b&gt; et &lt;b&gt;GB&lt;/b&gt;). Pour ne pas limiter la taille maximale, saisissez la valeur &apos;0 KB&apos; (zéro) dans le champ de taille maximale ci-dessous.</translation>
    </message>
    <message>
        <source>Use file selection criteria as default backup options</source>
        <translation>Utiliser les critères de sélection comme options de sauvegarde par défaut</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Scan is running, please wait ...</source>
        <translation>Analyse en cours, veuillez patienter ...</translation>
    </message>
    <message>
        <source>Stop running scan</source>
        <translation>Arrêter l&apos;analyse en cours</translation>
    </message>
    <message>
        <source>Failed to scan local folders</source>
        <translation>Échec de l&apos;analyse des dossiers locaux</translation>
    </message>
    <message>
        <source>Scanning has been completed</source>
        <translation>L&apos;analyse est terminée</translation>
    </message>
    <message>
        <source>File folder</source>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>File types:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Types de fichiers :</translation>
    </message>
    <message>
        <source>Video</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Music</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Photos</translation>
    </message>
    <message>
        <source>File size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille des fichiers :</translation>
    </message>
    <message>
        <source>Maximum size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille maximale :</translation>
    </message>
    <message>
        <source>(ie: 1 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 1 GB)</translation>
    </message>
    <message>
        <source>Minimum size:</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Taille minimale :</translation>
    </message>
    <message>
        <source>(ie: 560 kB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>(ex : 560 kB)</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
</context>
<context>
    <name>ViewerPage</name>
    <message>
        <source>File viewer</source>
        <translation>Visionneuse de fichiers</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Advanced option</source>
        <translation>Option avancée</translation>
    </message>
    <message>
        <source>Configure scanning options</source>
        <translation>Configurer les options d&apos;analyse</translation>
    </message>
    <message>
        <source>Set as default photo</source>
        <translation>Définir comme photo par défaut</translation>
    </message>
    <message>
        <source>Set as default phot for this album</source>
        <translation>Définir comme photo par défaut de cet album</translation>
    </message>
    <message>
        <source>There is no file in this foder. You can fine tune research criterias by opening criteria screen.</source>
        <translation>Il n&apos;y a aucun fichier dans ce dossier. Vous pouvez affiner les critères de recherche dans l&apos;écran des critères.</translation>
    </message>
    <message>
        <source>The integrated scanning tool starts at the folder set in Root folder section. To tune selection filter of files to backup, go to the file section.</source>
        <translation>L&apos;outil d&apos;analyse intégré commence au dossier indiqué dans la section Dossier racine. Pour régler le filtre de sélection des fichiers à sauvegarder, allez dans la section Fichiers.</translation>
    </message>
    <message>
        <source>The integrated scanning tool searchs file with following criterias.</source>
        <translation>L&apos;outil d&apos;analyse intégré recherche les fichiers selon les critères suivants.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musique</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>Use file selection criteria as default backup options</source>
        <translation>Utiliser les critères de sélection comme options de sauvegarde par défaut</translation>
    </message>
    <message>
        <source>Max files size:</source>
        <translation>Taille maximale des fichiers :</translation>
    </message>
    <message>
        <source>(ie: 1 GB)</source>
        <translation>(ex : 1 GB)</translation>
    </message>
    <message>
        <source>Min files size:</source>
        <translation>Taille minimale des fichiers :</translation>
    </message>
    <message>
        <source>(ie: 560 kB)</source>
        <translation>(ex : 560 kB)</translation>
    </message>
    <message>
        <source>File types:</source>
        <translation>Types de fichiers :</translation>
    </message>
    <message>
        <source>File folder</source>
        <translation>Dossier de fichiers</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Wrong volume size unit (GB, MB and KB only)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Unité de taille incorrecte (GB, MB et KB seulement)</translation>
    </message>
    <message>
        <source>Wrong capacity syntax (ie: 35 GB)</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Syntaxe de taille incorrecte (ex : 35 GB)</translation>
    </message>
    <message>
        <source>My machine</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Ma machine</translation>
    </message>
    <message>
        <source>Host</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Hôte</translation>
    </message>
    <message>
        <source>All users</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Tous les utilisateurs</translation>
    </message>
    <message>
        <source>My account</source>
        <translatorcomment>Looked up at run time under this context by code that lupdate cannot follow: keep this entry finished.</translatorcomment>
        <translation>Mon compte</translation>
    </message>
</context>
<context>
    <name>yb_gBackupWBrowser</name>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
</context>
<context>
    <name>yb_gBackupWScan</name>
    <message>
        <source>Scan</source>
        <translation>Analyser</translation>
    </message>
</context>
<context>
    <name>yb_gBackupWViewer</name>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
</context>
<context>
    <name>yb_gDCThread</name>
    <message>
        <source>Connection to host </source>
        <translation>Connexion à l&apos;hôte </translation>
    </message>
    <message>
        <source>through port succeed.</source>
        <translation>par le port réussie.</translation>
    </message>
    <message>
        <source>Failed connection to host</source>
        <translation>Échec de la connexion à l&apos;hôte</translation>
    </message>
    <message>
        <source>Bad login for connection to host</source>
        <translation>Identifiants incorrects pour la connexion à l&apos;hôte</translation>
    </message>
    <message>
        <source>Connection error to host</source>
        <translation>Erreur de connexion à l&apos;hôte</translation>
    </message>
    <message>
        <source>through port</source>
        <translation>par le port</translation>
    </message>
</context>
<context>
    <name>yb_gInfoZone</name>
    <message>
        <source>users</source>
        <translation>utilisateurs</translation>
    </message>
    <message>
        <source>Connecting to the group</source>
        <translation>Connexion au groupe</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Retreiving newer connection values...wait</source>
        <translation>Récupération de nouveaux paramètres de connexion...patientez</translation>
    </message>
    <message>
        <source>Internal error</source>
        <translation>Erreur interne</translation>
    </message>
    <message>
        <source>Bad login</source>
        <translation>Identifiants incorrects</translation>
    </message>
    <message>
        <source>You have successfully changed group</source>
        <translation>Vous avez bien changé de groupe</translation>
    </message>
    <message>
        <source>user</source>
        <translation>utilisateur</translation>
    </message>
</context>
<context>
    <name>yb_gInstPages</name>
    <message>
        <source>Install</source>
        <translation>Installer</translation>
    </message>
</context>
<context>
    <name>yb_gLogin</name>
    <message>
        <source>Kelno</source>
        <translation>Kelno</translation>
    </message>
</context>
<context>
    <name>yb_gModelAC</name>
    <message>
        <source>This album is a collaborative album owned by a friend</source>
        <translation>Cet album est un album collaboratif appartenant à un ami</translation>
    </message>
    <message>
        <source>This album is active</source>
        <translation>Cet album est actif</translation>
    </message>
    <message>
        <source>This album is not active</source>
        <translation>Cet album n&apos;est pas actif</translation>
    </message>
    <message>
        <source>This album has an unknown status</source>
        <translation>L&apos;état de cet album est inconnu</translation>
    </message>
</context>
<context>
    <name>yb_gModelAE</name>
    <message>
        <source>You have subscribed to this album</source>
        <translation>Vous êtes abonné à cet album</translation>
    </message>
</context>
<context>
    <name>yb_gModelAM</name>
    <message>
        <source>The picture could not be read: no miniature was sent</source>
        <translation>L&apos;image n&apos;a pas pu être lue : aucune miniature n&apos;a été envoyée</translation>
    </message>
</context>
<context>
    <name>yb_gModelAS</name>
    <message>
        <source>You have subscribed to this album</source>
        <translation>Vous êtes abonné à cet album</translation>
    </message>
    <message>
        <source>You have subscribed to this album on a different machine</source>
        <translation>Vous êtes abonné à cet album sur une autre machine</translation>
    </message>
</context>
<context>
    <name>yb_gRestoreWBrowser</name>
    <message>
        <source>Restore</source>
        <translation>Restaurer</translation>
    </message>
</context>
<context>
    <name>yb_gSMSThread</name>
    <message>
        <source>Failed to scan path</source>
        <translation>Impossible d&apos;analyser le chemin</translation>
    </message>
</context>
<context>
    <name>yb_gSMUThread</name>
    <message>
        <source>Sent file info </source>
        <translation>Informations de fichier envoyées </translation>
    </message>
</context>
<context>
    <name>yb_gServiceBar</name>
    <message>
        <source>Backup</source>
        <translation>Sauvegarde</translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation>Partage</translation>
    </message>
    <message>
        <source>Your account</source>
        <translation>Votre compte</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>yb_gShareViewer</name>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
</context>
<context>
    <name>yb_gViewList</name>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
</context>
</TS>
