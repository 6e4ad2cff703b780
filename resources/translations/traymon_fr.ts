<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>GMSelectionPage</name>
    <message>
        <source>Parallelism:</source>
        <translation>Parallélisme :</translation>
    </message>
    <message>
        <source>Accept server connection</source>
        <translation>Accepter les connexions des serveurs</translation>
    </message>
    <message>
        <source>Accept relayed sessions</source>
        <translation>Accepter les sessions relayées</translation>
    </message>
    <message>
        <source>Failed to save the configuration</source>
        <translation>Impossible d&apos;enregistrer la configuration</translation>
    </message>
    <message>
        <source>Welcome to Kelno control center !&lt;br&gt;&lt;br&gt; If you want &lt;a href=&quot;%1&quot;&gt;more information &lt;/a&gt; or you want to access your &lt;a href=&quot;%2&quot;&gt;account&lt;/a&gt; on Kelno online system&lt;/p&gt;</source>
        <translation>Bienvenue dans le centre de contrôle de Kelno !&lt;br&gt;&lt;br&gt; Vous pouvez obtenir &lt;a href=&quot;%1&quot;&gt;plus d&apos;informations &lt;/a&gt; ou accéder à votre &lt;a href=&quot;%2&quot;&gt;compte&lt;/a&gt; sur le service en ligne Kelno&lt;/p&gt;</translation>
    </message>
    <message>
        <source>https://kelno.example/</source>
        <translation>https://kelno.example/</translation>
    </message>
    <message>
        <source>https://kelno.example/account</source>
        <translation>https://kelno.example/account</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>yb_gTraymon</name>
    <message>
        <source>Gui manager</source>
        <translation>Gestionnaire de l&apos;interface</translation>
    </message>
    <message>
        <source>Kelno</source>
        <translation>Kelno</translation>
    </message>
    <message>
        <source>Kelno Graphical User Interface</source>
        <translation>Interface graphique de Kelno</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Stop all active process</source>
        <translation>Arrêter tous les processus actifs</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Start all active process</source>
        <translation>Démarrer tous les processus actifs</translation>
    </message>
    <message>
        <source>Stop/Start</source>
        <translation>Arrêter/Démarrer</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Kelno configuration</source>
        <translation>Configuration de Kelno</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Remove Kelno from toolbar</source>
        <translation>Retirer Kelno de la zone de notification</translation>
    </message>
    <message>
        <source>Kelno services</source>
        <translation>Services Kelno</translation>
    </message>
    <message>
        <source>The command could not be delivered to the Kelno services.</source>
        <translation>La commande n&apos;a pas pu être transmise aux services Kelno.</translation>
    </message>
    <message>
        <source>Kelno services (stopped)</source>
        <translation>Services Kelno (arrêtés)</translation>
    </message>
    <message>
        <source>The Kelno services are stopped.</source>
        <translation>Les services Kelno sont arrêtés.</translation>
    </message>
</context>
</TS>
