<?xml version="1.0"?>
<!-- Shows a slide-show playlist (ZELss.xml) as a page of the folder's pictures. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/slideshow">
    <html>
      <head>
        <title><xsl:value-of select="@title"/></title>
        <style>
          body { background: #202020; color: #e0e0e0; font-family: sans-serif; }
          figure { display: inline-block; margin: 8px; text-align: center; }
          img { max-width: 240px; max-height: 180px; border: 1px solid #606060; }
        </style>
      </head>
      <body>
        <h1><xsl:value-of select="@title"/></h1>
        <p><xsl:value-of select="@imagecount"/> pictures, <xsl:value-of select="@duration div 1000"/> s each</p>
        <xsl:for-each select="images/image">
          <figure>
            <img src="{@name}" alt="{@name}"/>
            <figcaption><xsl:value-of select="@order"/>: <xsl:value-of select="@name"/></figcaption>
          </figure>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
