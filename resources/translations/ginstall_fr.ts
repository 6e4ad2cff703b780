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
</TS>
