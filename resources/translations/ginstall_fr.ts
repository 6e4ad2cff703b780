<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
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
    <name>yb_gInstPages</name>
    <message>
        <source>Install</source>
        <translation>Installer</translation>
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
        <translation>Bienvenue dans Kelno ! &lt;br&gt;Vous lancez le programme d&#x27;installation d&#x27;une nouvelle machine. Vous partagerez en toute sécurité vos contenus multimédia avec vos amis et votre famille. Pensez aussi à rejoindre le service de protection Kelno dès que le programme sera installé. Un assistant vous aidera à configurer vos sauvegardes.   Amusez-vous bien ! &lt;br&gt;&lt;br&gt;&lt;dd&gt;L&#x27;équipe Kelno.</translation>
    </message>
    <message>
        <source>Expert mode</source>
        <translation>Mode expert</translation>
    </message>
    <message>
        <source>Kelno detects that you already have installed a machine before. &lt;br&gt;Do you want to install a new machine or you are rebuilding an old machine configuration (i.e: following a system damage, a machine lost, etc...)</source>
        <translation>Kelno a détecté que vous avez déjà installé une machine. &lt;br&gt;Voulez-vous installer une nouvelle machine ou reconstruire la configuration d&#x27;une ancienne machine (par exemple après une panne du système, la perte d&#x27;une machine, etc.) ?</translation>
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
</context>
<context>
    <name>InstWrong</name>
    <message>
        <source>This machine is not your machine. You better configure Kelno on your own machine or use your &lt;a href=&quot;%1&quot;&gt; online kelno account.&lt;/a&gt;</source>
        <translation>Cette machine n&#x27;est pas la vôtre. Configurez plutôt Kelno sur votre propre machine ou utilisez votre &lt;a href=&quot;%1&quot;&gt; compte Kelno en ligne.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InstDone</name>
    <message>
        <source>Your machine is now declared and available to store your group members data. To be able to secure your own data, you need to specify files location on your system. We reommend you to proceed with backup configuration rigth now by clicking on &#x27;Configure&#x27; button bellow. &lt;/p&gt;</source>
        <translation>Votre machine est maintenant déclarée et disponible pour stocker les données des membres de votre groupe. Pour protéger vos propres données, indiquez l&#x27;emplacement de vos fichiers sur votre système. Nous vous recommandons de configurer vos sauvegardes dès maintenant en cliquant sur le bouton « Configurer » ci-dessous. &lt;/p&gt;</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Configurer</translation>
    </message>
</context>
<context>
    <name>BWDonePage</name>
    <message>
        <source>Your backup is now configured and it will be launched periodically to save changes applied to selected folders or files. If you want more information &lt;a href=&quot;%1&quot;&gt;here&lt;/a&gt;.&lt;br&gt;You can configure your &lt;a href=&quot;%2&quot;&gt;backup policy&lt;/a&gt;&lt;/p&gt;</source>
        <translation>Votre sauvegarde est maintenant configurée et sera lancée périodiquement pour enregistrer les modifications des dossiers et fichiers choisis. Pour en savoir plus, c&#x27;est &lt;a href=&quot;%1&quot;&gt;ici&lt;/a&gt;.&lt;br&gt;Vous pouvez configurer votre &lt;a href=&quot;%2&quot;&gt;politique de sauvegarde&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
</context>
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
        <source>To set up or modify your profil, you must connect on your online Kelno account. You&#x27;ll get below few quick links to realize main operations. </source>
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
        <translation>Vous pouvez vous connecter à votre compte Kelno depuis n&#x27;importe quel écran du programme en cliquant sur l&#x27;icône utilisateur en bas de l&#x27;écran.</translation>
    </message>
    <message>
        <source>Manage my account</source>
        <translation>Gérer mon compte</translation>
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
    <name>ReconstDone</name>
    <message>
        <source>Your machine is now declared and available to store your group members data.</source>
        <translation>Votre machine est maintenant déclarée et disponible pour stocker les données des membres de votre groupe.</translation>
    </message>
</context>
</TS>
